import { createHash, createHmac } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { bytesToBase64Url } from '@/channel/base64url';
import { engineChallengeReportData } from './engineChallenge';
import {
  assertEpochBounds,
  checkSnpEpochEvidence,
  epochPolicy,
  normaliseTrustReason,
  snpEpochBinding,
  verifyMockQuoteEvidence,
  type EnginePolicy,
  type SnpQuoteWrapper,
} from './epochEvidence';
import type { EngineTrustBundle } from './engineTrustRecords';
import { launchDigestFromSnpQuote, measurementFromSnpReport } from './localSnpVerify';
import { T0, testBundle } from './trustTestSupport';

const utf8 = (text: string) => new Uint8Array(Buffer.from(text, 'utf8'));
const b64u = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64url');
const sha256 = (bytes: Uint8Array) => new Uint8Array(createHash('sha256').update(bytes).digest());

function windowBundle(notBefore: number, notAfter: number): EngineTrustBundle {
  return testBundle({
    not_before: new Date(notBefore).toISOString(),
    not_after: new Date(notAfter).toISOString(),
  });
}

function boundsReason(bundle: EngineTrustBundle, now = T0): string | null {
  try {
    assertEpochBounds(bundle, epochPolicy, now);
    return null;
  } catch (error) {
    return (error as { reason: string }).reason;
  }
}

describe('epoch bounds', () => {
  const day = 86_400_000;
  it.each([
    ['a window of exactly 30 days', windowBundle(T0 - day, T0 - day + 30 * day), null],
    [
      'one millisecond longer',
      windowBundle(T0 - day, T0 - day + 30 * day + 1),
      'epoch_lifetime_too_long',
    ],
    ['not_before 299 s ahead', windowBundle(T0 + 299_000, T0 + day), null],
    ['not_before 301 s ahead', windowBundle(T0 + 301_000, T0 + day), 'epoch_not_before_in_future'],
    ['ended 301 s ago', windowBundle(T0 - day, T0 - 301_000), 'epoch_expired'],
    ['ended 299 s ago', windowBundle(T0 - day, T0 - 299_000), null],
    ['not_after before not_before', windowBundle(T0, T0 - 1), 'epoch_window_invalid'],
    ['unreadable times', testBundle({ not_before: 'soon' }), 'epoch_window_invalid'],
  ])('%s: %s', (_name, bundle, reason) => {
    expect(boundsReason(bundle)).toBe(reason);
  });

  it('an attested window other than the offered one is a mismatch', async () => {
    const bundle = await snpBundle();
    const wrapper = JSON.parse(
      Buffer.from(bundle.attestation!.cpu_tee!.quote!, 'base64url').toString(),
    ) as SnpQuoteWrapper;
    wrapper.claims!.epoch!.not_after = '2026-06-03T00:00:00.000Z';
    bundle.attestation!.cpu_tee!.quote = b64u(utf8(JSON.stringify(wrapper)));
    expect(boundsReason(bundle)).toBe('epoch_window_mismatch');
  });
});

async function snpBundle(mutate?: (report: Uint8Array) => Uint8Array): Promise<EngineTrustBundle> {
  const bundle = testBundle();
  const claims = {
    epoch: {
      engine_id: bundle.engine_id,
      epoch_id: bundle.epoch_id,
      not_before: bundle.not_before,
      not_after: bundle.not_after,
      mlkem_encapsulation_key: bundle.hybrid.mlkem_encapsulation_key,
      x25519_public: bundle.hybrid.x25519_public,
      usage_signing_public: 'dXNhZ2U',
    },
    tls_client_cert_sha256: 'AB'.repeat(32),
    engine: { binary_sha256: 'A'.repeat(64) },
    issued_at: '2026-06-01T11:00:00Z',
  };
  const binding = await snpEpochBinding({ v: 2, kind: 'sev-snp', claims });
  let report: Uint8Array = new Uint8Array(1184);
  report.set(binding, 80);
  report.set(new Uint8Array(48).fill(0x5a), 144);
  if (mutate) report = mutate(report);
  const wrapper = {
    v: 2,
    kind: 'sev-snp',
    claims,
    report_data_b64: b64u(binding),
    report_b64: b64u(report),
  };
  bundle.attestation!.cpu_tee = {
    kind: 'sev-snp',
    quote: b64u(utf8(JSON.stringify(wrapper))),
    policy_id: 'p',
    verdict: 'pass',
  };
  return bundle;
}

describe('the SEV-SNP epoch-key binding', () => {
  it('is SHA-512 over the thirteen NUL-joined texts, hashes lower-cased', async () => {
    const claims = {
      epoch: {
        engine_id: 'e',
        epoch_id: 'p',
        not_before: 'nb',
        not_after: 'na',
        mlkem_encapsulation_key: 'm',
        x25519_public: 'x',
        usage_signing_public: 'u',
      },
      tls_client_cert_sha256: 'ABC',
      engine: { binary_sha256: 'DEF' },
      issued_at: 'now',
    };
    const expected = createHash('sha512')
      .update(
        [
          'quorvel-sev-snp-bind-v2',
          'e',
          'p',
          'nb',
          'na',
          'm',
          'x',
          'u',
          'abc',
          'def',
          '',
          'now',
          '',
        ].join('\0'),
      )
      .digest();
    expect(
      Buffer.from(await snpEpochBinding({ v: 2, kind: 'sev-snp', claims })).toString('hex'),
    ).toBe(expected.toString('hex'));
  });

  it.each([
    ['a bound report', undefined, null],
    [
      'a report of 143 bytes',
      (r: Uint8Array) => r.slice(0, 143),
      'epoch_evidence_report_unreadable',
    ],
    [
      'a report with other bytes at offset 80',
      (r: Uint8Array) => {
        r[100] = r[100]! ^ 1;
        return r;
      },
      'epoch_evidence_report_data_mismatch',
    ],
  ])('%s: %s', async (_name, mutate, reason) => {
    const checked = await checkSnpEpochEvidence(await snpBundle(mutate));
    expect(checked.ok ? null : checked.reason).toBe(reason);
  });

  it('the launch digest is SHA-256 of the MEASUREMENT hex text; 191 bytes carry none', async () => {
    const bundle = await snpBundle();
    const expected = createHash('sha256').update('5a'.repeat(48)).digest('hex');
    expect(await launchDigestFromSnpQuote(bundle.attestation!.cpu_tee!.quote!)).toBe(expected);
    expect(measurementFromSnpReport(new Uint8Array(191))).toBeNull();
    expect(await launchDigestFromSnpQuote(b64u(new Uint8Array(1184)))).toBeNull();
  });
});

describe('the challenge REPORT_DATA', () => {
  const fields = {
    nonce: new Uint8Array(32).fill(9),
    engineId: 'engine-1',
    epochId: 'epoch-1',
    notBefore: 'nb',
    notAfter: 'na',
    usageSigningPublic: bytesToBase64Url(new Uint8Array([1, 2])),
    mlkemEncapsulationKey: bytesToBase64Url(new Uint8Array([3])),
    x25519Public: bytesToBase64Url(new Uint8Array([4])),
    gpuEvidenceDigest: new Uint8Array(32),
    policyHash: 'AA'.repeat(32),
  };
  const hex = (b: Uint8Array) => Buffer.from(b).toString('hex');
  const expectedFor = (measurement: Uint8Array) => {
    const preimage = Buffer.concat([
      utf8('quorvel-engine-challenge-v1'),
      fields.nonce,
      sha256(utf8('engine-1')),
      sha256(utf8('epoch-1')),
      sha256(Buffer.concat([utf8('nb'), new Uint8Array([0]), utf8('na')])),
      sha256(new Uint8Array([1, 2])),
      sha256(new Uint8Array([3])),
      sha256(new Uint8Array([4])),
      new Uint8Array(32),
      Buffer.from('aa'.repeat(32), 'hex'),
      measurement,
    ]);
    return hex(Buffer.concat([sha256(preimage), new Uint8Array(32)]));
  };

  it.each([
    [
      'an enclave measurement',
      { kind: 'mrenclave', mrenclave: '11'.repeat(32) },
      Buffer.from('01' + '11'.repeat(32), 'hex'),
    ],
    [
      'SNP digests',
      { kind: 'sev-snp', launch_digest: '22'.repeat(32), image_digest: '33'.repeat(32) },
      Buffer.from('02' + '22'.repeat(32) + '33'.repeat(32), 'hex'),
    ],
    [
      'kind mrenclave without its value but with both SNP digests',
      { kind: 'mrenclave', launch_digest: '22'.repeat(32), image_digest: '33'.repeat(32) },
      Buffer.from('02' + '22'.repeat(32) + '33'.repeat(32), 'hex'),
    ],
  ])('%s', async (_name, measurement, encoded) => {
    expect(hex(await engineChallengeReportData({ ...fields, measurement }))).toBe(
      expectedFor(new Uint8Array(encoded)),
    );
  });

  it.each([
    ['a short nonce', { nonce: new Uint8Array(31) }, 'nonce_must_be_32_bytes'],
    ['no measurement', { measurement: { kind: 'sev-snp' } }, 'invalid_measurement'],
    ['a bad policy hash', { policyHash: 'zz' }, 'invalid_hex32'],
  ])('%s fails with %s', async (_name, change, message) => {
    await expect(
      engineChallengeReportData({
        ...fields,
        measurement: { kind: 'mrenclave', mrenclave: '11'.repeat(32) },
        ...change,
      }),
    ).rejects.toThrow(message);
  });
});

describe('the development mock quote', () => {
  const key = 'unit-test-mock-quote-key';
  const policy: EnginePolicy = {
    policyId: 'p',
    allowedEngineBinarySha256: new Set(['a'.repeat(64)]),
    allowedVllmBinarySha256: new Set(),
    maxQuoteAgeMs: 86_400_000,
  };
  const mockQuote = (claims: object, withKey = key) => {
    const body = utf8(JSON.stringify(claims));
    return b64u(Buffer.concat([body, createHmac('sha256', withKey).update(body).digest()]));
  };
  const claims = {
    v: 1,
    kind: 'tdx',
    ed25519_public: 'aWRlbnRpdHk',
    tls_client_cert_sha256: '',
    issued_at: '2026-06-01T11:00:00.000Z',
    engine: { binary_sha256: 'a'.repeat(64) },
  };
  const bundleWith = (quote: string) => {
    const bundle = testBundle();
    bundle.attestation!.cpu_tee!.quote = quote;
    bundle.attestation!.gpu_tee!.evidence = b64u(utf8('mock-gpu-tee-evidence'));
    return bundle;
  };
  const check = (quote: string, mockQuoteKey: string | null = key) =>
    verifyMockQuoteEvidence(bundleWith(quote), policy, '', T0, {
      mockQuoteKey,
      skipTlsCertBinding: true,
    });

  it.each([
    ['signed with the development key', mockQuote(claims), null],
    ['signed with another key', mockQuote(claims, 'another key'), 'invalid_cpu_quote'],
    [
      'a production SNP wrapper',
      b64u(utf8(JSON.stringify({ v: 2, kind: 'sev-snp', report_b64: '' }))),
      'invalid_cpu_quote',
    ],
    ['version 2 claims', mockQuote({ ...claims, v: 2 }), 'unsupported_quote_version'],
    [
      'another identity key',
      mockQuote({ ...claims, ed25519_public: 'b3RoZXI' }),
      'ed25519_mismatch',
    ],
    [
      'issued two minutes ahead',
      mockQuote({ ...claims, issued_at: '2026-06-01T12:02:00.000Z' }),
      'quote_from_future',
    ],
    [
      'issued two days ago',
      mockQuote({ ...claims, issued_at: '2026-05-30T12:00:00.000Z' }),
      'quote_stale',
    ],
    [
      'an engine hash off the list',
      mockQuote({ ...claims, engine: { binary_sha256: 'c'.repeat(64) } }),
      'engine_hash_not_allowed',
    ],
  ])('%s: %s', async (_name, quote, reason) => {
    const result = await check(quote);
    // Claims without epoch keys still need an identity signature, which this bundle lacks.
    expect(result.ok ? null : result.reason).toBe(reason ?? 'invalid_identity_signature');
  });

  it('no configured key makes every quote invalid', async () => {
    expect(await check(mockQuote(claims), null)).toMatchObject({
      ok: false,
      reason: 'invalid_cpu_quote',
    });
  });
});

describe('reason normalisation', () => {
  it.each([
    ['', 'verify_failed'],
    ['epoch_evidence_absent', 'epoch_evidence_required'],
    ['EPOCH_EVIDENCE_X25519_MISMATCH', 'epoch_evidence_invalid'],
    ['epoch_expired', 'epoch_expired'],
    ['quote_from_future', 'quote_from_future'],
    ['quote_stale', 'quote_stale'],
    ['unsupported_quote_version', 'invalid_cpu_quote'],
    ['tls_cert_mismatch', 'tls_cert_mismatch'],
    ['engine_hash_bundle_mismatch', 'engine_hash_not_allowed'],
    ['vllm_hash_not_allowed', 'vllm_hash_not_allowed'],
    ['gpu_cc_mode_off', 'verify_failed'],
    ['invalid_gpu_evidence', 'invalid_gpu_evidence'],
    ['verdict_not_pass', 'verdict_not_pass'],
  ])('%j → %s', (raw, reason) => {
    expect(normaliseTrustReason(raw)).toBe(reason);
  });
});
