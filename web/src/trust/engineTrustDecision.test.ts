import { describe, expect, it } from 'vitest';
import { bytesToBase64Url } from '@/channel/base64url';
import {
  decideEngineTrust,
  factsOf,
  TRUST_CONDITIONS,
  TRUST_USES,
  type TrustConditionName,
  type TrustFacts,
  type TrustUse,
} from './engineTrustDecision';
import type { EngineTrustBundle } from './engineTrustRecords';
import { T0, testBundle, testSummary } from './trustTestSupport';

const utf8 = new TextEncoder();

/** A SEV-SNP quote wrapper whose claims name the usage-signing key and whose report carries the measurement byte. */
function snpQuote(usageKey: string, measurementByte: number): string {
  const report = new Uint8Array(1184);
  report.fill(measurementByte, 144, 192);
  const wrapper = {
    v: 2,
    kind: 'sev-snp',
    claims: { epoch: { usage_signing_public: usageKey } },
    report_b64: bytesToBase64Url(report),
  };
  return bytesToBase64Url(utf8.encode(JSON.stringify(wrapper)));
}

function snpBundle(usageKey = 'dXNhZ2UtMQ', measurementByte = 1): EngineTrustBundle {
  const base = testBundle();
  return testBundle({
    attestation: {
      ...base.attestation,
      cpu_tee: {
        ...base.attestation!.cpu_tee,
        kind: 'sev-snp',
        quote: snpQuote(usageKey, measurementByte),
      },
    },
  });
}

/** The verified bundle, fetched again with one change. */
function fetchedAgain(change: (bundle: EngineTrustBundle) => EngineTrustBundle) {
  return (f: TrustFacts): TrustFacts => ({
    ...f,
    bundle: change(structuredClone(f.summary.trustBundle)),
  });
}

const expiredWindow = testBundle({
  not_before: '2026-05-31T12:00:00.000Z',
  not_after: '2026-06-01T11:50:00.000Z',
});

const base = (): TrustFacts => factsOf(testSummary(snpBundle(), T0), T0 + 1000, { stored: true });

/** For each condition, a change of the facts that breaks that condition (and none before it). */
const breakers: Record<TrustConditionName, (f: TrustFacts) => TrustFacts> = {
  summary_consistent: (f) => ({
    ...f,
    summary: { ...f.summary, attestation: { ...f.summary.attestation, engineVersion: '9.9.9' } },
  }),
  engine_asked: (f) => ({ ...f, engineId: 'engine-2' }),
  not_revoked: (f) => ({ ...f, stored: false }),
  verified_recently: (f) => ({ ...f, now: T0 + 301_000 }),
  evidence_fresh: (f) => ({ ...f, summary: { ...f.summary, verifiedAt: T0 - 86_400_000 } }),
  within_window: (f) => factsOf(testSummary(expiredWindow, T0), f.now, { stored: true }),
  not_expired: (f) => factsOf(testSummary(expiredWindow, T0), f.now, { stored: true }),
  same_epoch: fetchedAgain((b) => ({ ...b, epoch_id: 'epoch-2' })),
  same_encryption_keys: fetchedAgain((b) => ({
    ...b,
    hybrid: { ...b.hybrid, x25519_public: 'cmVsYXk' },
  })),
  same_identity_key: fetchedAgain((b) => ({
    ...b,
    identity: { ed25519_public: 'cmVsYXkta2V5' },
  })),
  same_signing_key: fetchedAgain((b) => ({
    ...b,
    attestation: snpBundle('cmVsYXk', 1).attestation,
  })),
  same_measurement: fetchedAgain((b) => ({
    ...b,
    attestation: snpBundle('dXNhZ2UtMQ', 2).attestation,
  })),
  same_quote: fetchedAgain((b) => {
    b.attestation!.cpu_tee!.endorsement = { vcek_der_b64: 'b3RoZXI' };
    return b;
  }),
  same_builds: fetchedAgain((b) => {
    b.attestation!.engine!.binary_sha256 = 'c'.repeat(64);
    return b;
  }),
  same_gpu_evidence: fetchedAgain((b) => {
    b.attestation!.gpu_tee!.evidence = 'b3RoZXI';
    return b;
  }),
};

const uses = Object.keys(TRUST_USES) as TrustUse[];
const rows = (Object.keys(breakers) as TrustConditionName[]).flatMap((condition) =>
  uses
    .filter((use) => (TRUST_USES[use] as readonly string[]).includes(condition))
    .map((use) => [use, condition] as const),
);

describe('the engine trust decision', () => {
  it('has a breaking case for every condition, and every use asks only known conditions', () => {
    expect(Object.keys(breakers).sort()).toEqual(Object.keys(TRUST_CONDITIONS).sort());
    for (const use of uses) {
      for (const name of TRUST_USES[use]) expect(TRUST_CONDITIONS).toHaveProperty(name);
    }
  });

  it.each(uses)('allows use %s of a consistent, recent, stored summary', (use) => {
    expect(decideEngineTrust(use, base())).toEqual({ ok: true });
  });

  it.each(rows)('use %s is refused when %s does not hold', (use, condition) => {
    expect(decideEngineTrust(use, breakers[condition](base()))).toEqual({
      ok: false,
      failed: condition,
    });
  });

  it('a bundle fetched again with only its window moved may be sealed to', () => {
    const moved = fetchedAgain((b) => ({ ...b, not_after: '2026-06-02T06:00:00.000Z' }))(base());
    expect(decideEngineTrust('seal_fetched', moved)).toEqual({ ok: true });
  });

  it('a malformed stored summary holds nothing instead of throwing', () => {
    const broken = { ...base(), summary: { engineId: 'engine-1' } as never, bundle: null as never };
    for (const use of uses) expect(decideEngineTrust(use, broken).ok).toBe(false);
  });
});
