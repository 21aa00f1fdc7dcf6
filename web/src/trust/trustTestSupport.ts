// Shared material of the trust tests: a consistent verified summary and its bundle.
import type { EngineTrustBundle, VerifiedEngineTrust } from './engineTrustRecords';

export const T0 = Date.parse('2026-06-01T12:00:00.000Z');

export function testBundle(overrides: Partial<EngineTrustBundle> = {}): EngineTrustBundle {
  return {
    engine_id: 'engine-1',
    epoch_id: 'epoch-1',
    not_before: '2026-06-01T00:00:00.000Z',
    not_after: '2026-06-02T00:00:00.000Z',
    hybrid: {
      kex: 'X25519MLKEM768',
      mlkem_encapsulation_key: 'bWxrZW0',
      x25519_public: 'eDI1NTE5',
    },
    identity: { ed25519_public: 'aWRlbnRpdHk' },
    attestation: {
      cpu_tee: { kind: 'tdx', quote: 'cXVvdGU', policy_id: 'policy-1', verdict: 'pass' },
      gpu_tee: { kind: 'nv-cc', verdict: 'pass', evidence: '' },
      engine: { version: '1.2.3', binary_sha256: 'a'.repeat(64) },
      vllm: { version: '0.9', binary_sha256: 'b'.repeat(64) },
    },
    gateway_cached_at: '2026-06-01T11:59:00.000Z',
    ...overrides,
  };
}

export function testSummary(
  bundle: EngineTrustBundle = testBundle(),
  verifiedAt: number = T0,
): VerifiedEngineTrust {
  return {
    engineId: bundle.engine_id,
    epochId: bundle.epoch_id,
    notBefore: bundle.not_before ?? '',
    notAfter: bundle.not_after ?? '',
    verifiedAt,
    models: [],
    policyId: 'policy-1',
    attestation: {
      cpuKind: bundle.attestation?.cpu_tee?.kind ?? '',
      engineVersion: bundle.attestation?.engine?.version ?? '',
      engineBinarySha256: bundle.attestation?.engine?.binary_sha256 ?? '',
      vllmVersion: bundle.attestation?.vllm?.version ?? '',
      vllmBinarySha256: bundle.attestation?.vllm?.binary_sha256 ?? '',
      gpuKind: bundle.attestation?.gpu_tee?.kind ?? '',
    },
    signatureEvidence: {
      mode: 'mock_dev',
      cpuKind: 'tdx',
      gpuKind: 'nv-cc',
      cpuPolicyId: 'policy-1',
      quoteIssuedAt: '',
      signatures: [],
    },
    trustBundle: bundle,
  };
}
