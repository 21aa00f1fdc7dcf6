// The two records the engine trust pipeline passes between its steps: the verified summary of an
// engine (what the channel seals to) and the pipeline's error with its snake_case reason.

/** The gateway's trust answer for one engine; fields beyond these are carried along untouched. */
export interface EngineTrustBundle {
  engine_id: string;
  epoch_id: string;
  not_before?: string;
  not_after?: string;
  hybrid: { kex: string; mlkem_encapsulation_key: string; x25519_public: string };
  identity: { ed25519_public: string; identity_signature?: string };
  attestation?: BundleAttestation;
  gateway_cached_at?: string;
  [field: string]: unknown;
}

export interface CpuEndorsement {
  vcek_der_b64?: string;
  ask_der_b64?: string;
  ark_der_b64?: string;
  crl_der_b64?: string;
}

export interface BundleAttestation {
  engine?: { version?: string; binary_sha256?: string };
  vllm?: { version?: string; binary_sha256?: string };
  cpu_tee?: {
    kind?: string;
    quote?: string;
    policy_id?: string;
    verdict?: string;
    endorsement?: CpuEndorsement;
  };
  gpu_tee?: { kind?: string; verdict?: string; evidence?: string };
  kiv?: { version?: string; git_sha?: string; libkiv_ffi_sha256?: string };
  brantel?: { version?: string; git_sha?: string; lib_brantel_sha256?: string };
  [field: string]: unknown;
}

/** One element of the gateway's engine list; `healthy` absent counts as healthy. */
export interface EngineListEntry {
  engine_id: string;
  models?: string[];
  model_catalog?: { id: string; [field: string]: unknown }[];
  healthy?: boolean;
  [field: string]: unknown;
}

export type SignatureSigner = 'amd' | 'intel' | 'nvidia' | 'engine';
export type SignatureStatus = 'verified' | 'failed' | 'mock_dev' | 'pending_production';

export interface SignatureEntry {
  signer: SignatureSigner;
  status: SignatureStatus;
  algorithm: string;
  detail: string;
}

export interface SignatureEvidence {
  mode: 'mock_dev' | 'production';
  cpuKind: string;
  gpuKind: string;
  cpuPolicyId: string;
  quoteIssuedAt: string;
  signatures: SignatureEntry[];
}

export interface VerifiedAttestation {
  cpuKind: string;
  engineVersion: string;
  engineBinarySha256: string;
  vllmVersion: string;
  vllmBinarySha256: string;
  gpuKind: string;
  goldenVersion?: string;
  launchDigest?: string;
  appVerityRoot?: string;
  kivVersion?: string;
  kivGitSha?: string;
  kivLibkivFfiSha256?: string;
  brantelVersion?: string;
  brantelGitSha?: string;
  brantelLibSha256?: string;
}

export interface ComponentReleaseRecord {
  component: 'engine' | 'kiv' | 'brantel';
  source: 'github' | 'manifest_fallback';
  releaseUrl: string;
}

/** The trust summary of a verified engine; only a full verification builds one. */
export interface VerifiedEngineTrust {
  engineId: string;
  epochId: string;
  notBefore: string;
  notAfter: string;
  verifiedAt: number;
  models: string[];
  policyId: string;
  attestation: VerifiedAttestation;
  signatureEvidence: SignatureEvidence;
  trustBundle: EngineTrustBundle;
  githubComponentTrust?: ComponentReleaseRecord[];
}

/** Every reason the pipeline raises: its own ones and those of the evidence normalisation. */
export const ENGINE_TRUST_REASONS = [
  'verify_failed',
  'trust_fetch_failed',
  'gateway_unreachable',
  'engine_unhealthy',
  'engine_mismatch',
  'epoch_unavailable',
  'epoch_expired',
  'epoch_evidence_invalid',
  'epoch_evidence_required',
  'platform_manifest_unverified',
  'engine_hash_not_published',
  'engine_version_mismatch',
  'golden_digests_unavailable',
  'golden_digests_mismatch',
  'local_quote_required',
  'challenge_failed',
  'challenge_mismatch',
  'engine_hash_not_on_release',
  'kiv_hash_not_on_release',
  'brantel_hash_not_on_release',
  'invalid_identity_signature',
  'quote_from_future',
  'quote_stale',
  'invalid_cpu_quote',
  'tls_cert_mismatch',
  'ed25519_mismatch',
  'engine_hash_not_allowed',
  'vllm_hash_not_on_release',
  'vllm_hash_not_allowed',
  'vllm_version_mismatch',
  'vllm_release_fetch_failed',
  'verdict_not_pass',
  'invalid_gpu_evidence',
] as const;

export class EngineTrustError extends Error {
  readonly reason: string;

  constructor(reason: string, message?: string) {
    super(message === undefined || message === '' ? reason : message);
    this.name = 'EngineTrustError';
    this.reason = reason;
  }
}

export function isEngineTrustError(error: unknown): error is EngineTrustError {
  return (
    error instanceof EngineTrustError ||
    (error instanceof Error &&
      error.name === 'EngineTrustError' &&
      typeof (error as { reason?: unknown }).reason === 'string')
  );
}
