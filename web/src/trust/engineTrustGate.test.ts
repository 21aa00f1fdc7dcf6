import { afterEach, describe, expect, it, vi } from 'vitest';
import { readDiagnosticsEntries } from '@/diagnostics/diagnosticsLog';
import {
  canUseStoredTrustBundleForEncrypt,
  engineTrustNeedsReverify,
  pageEngineTrustGate,
  requireFreshEngineTrustForEncrypt,
} from './engineTrustGate';
import {
  EngineTrustError,
  type EngineTrustBundle,
  type VerifiedEngineTrust,
} from './engineTrustRecords';
import { setTrustChecksLoader, TRUST_CHECKS_UNAVAILABLE } from './loadTrustChecks';
import { T0, testBundle, testSummary } from './trustTestSupport';

function gateWith(bundle: EngineTrustBundle, now: number) {
  const fetchBundle = vi.fn(() => Promise.resolve(bundle));
  const verify = vi.fn((input: { bundle: EngineTrustBundle }) =>
    Promise.resolve({
      ...testSummary(input.bundle, now),
      models: ['verified'],
    } as VerifiedEngineTrust),
  );
  return {
    fetchBundle,
    verify,
    options: { fetchBundle, verify, now: () => now, isStored: () => true },
  };
}

describe('re-use and re-verification decisions', () => {
  const stored = testSummary(testBundle(), T0);

  it.each([
    ['verified 299 s ago', T0 + 299_000, true],
    ['verified 301 s ago', T0 + 301_000, false],
    ['verified in the future', T0 - 1, false],
  ])('stored summary %s: re-used %s', (_name, now, reused) => {
    expect(canUseStoredTrustBundleForEncrypt(stored, now)).toBe(reused);
  });

  it.each([
    ['the same bundle', testBundle(), false],
    [
      'a moved not_after of the same epoch',
      testBundle({ not_after: '2026-06-02T06:00:00.000Z' }),
      false,
    ],
    ['a new epoch', testBundle({ epoch_id: 'epoch-2' }), true],
    [
      'a new X25519 key',
      testBundle({
        hybrid: {
          kex: 'X25519MLKEM768',
          mlkem_encapsulation_key: 'bWxrZW0',
          x25519_public: 'bmV3',
        },
      }),
      true,
    ],
    [
      'a new engine version',
      testBundle({
        attestation: {
          ...testBundle().attestation,
          engine: { version: '1.2.4', binary_sha256: 'a'.repeat(64) },
        },
      }),
      true,
    ],
    ['an expired window', testBundle({ not_after: '2026-06-01T11:50:00.000Z' }), true],
  ])('%s needs a full verification: %s', (_name, bundle, expected) => {
    expect(engineTrustNeedsReverify(stored, bundle, T0 + 1000)).toBe(expected);
  });

  it('a summary older than 24 hours is verified again', () => {
    expect(engineTrustNeedsReverify(stored, testBundle(), T0 + 86_400_001)).toBe(true);
  });
});

describe('the encrypt gate', () => {
  it('refuses an engine it has no summary for, without asking the gateway', async () => {
    const { fetchBundle, options } = gateWith(testBundle(), T0);
    await expect(
      requireFreshEngineTrustForEncrypt('http://gw', 'engine-1', null, options),
    ).rejects.toMatchObject({
      name: 'EngineTrustError',
      reason: 'verify_failed',
      message: 'engine trust not verified',
    });
    expect(fetchBundle).not.toHaveBeenCalled();
  });

  it('re-uses a summary verified within five minutes with no request', async () => {
    const { fetchBundle, options } = gateWith(testBundle(), T0 + 299_000);
    const result = await requireFreshEngineTrustForEncrypt(
      'http://gw',
      'engine-1',
      testSummary(),
      options,
    );
    expect(result.reverified).toBe(false);
    expect(result.verifiedEngine.identity).toEqual({
      engine_id: 'engine-1',
      kex: 'X25519MLKEM768',
      mlkem_encapsulation_key: 'bWxrZW0',
      x25519_public: 'eDI1NTE5',
      ed25519_public: 'aWRlbnRpdHk',
    });
    expect(fetchBundle).not.toHaveBeenCalled();
  });

  it('after five minutes rolls the window of the same epoch and keeps verifiedAt', async () => {
    const moved = testBundle({ not_after: '2026-06-02T06:00:00.000Z' });
    const { fetchBundle, verify, options } = gateWith(moved, T0 + 301_000);
    const result = await requireFreshEngineTrustForEncrypt(
      'http://gw',
      'engine-1',
      testSummary(),
      options,
    );
    expect(fetchBundle).toHaveBeenCalledTimes(1);
    expect(verify).not.toHaveBeenCalled();
    expect(result.reverified).toBe(false);
    expect(result.summary.notAfter).toBe('2026-06-02T06:00:00.000Z');
    expect(result.summary.verifiedAt).toBe(T0);
  });

  it('a forced refresh fetches the bundle even within five minutes', async () => {
    const { fetchBundle, options } = gateWith(testBundle(), T0 + 1000);
    await requireFreshEngineTrustForEncrypt('http://gw', 'engine-1', testSummary(), {
      ...options,
      forceRefresh: true,
    });
    expect(fetchBundle).toHaveBeenCalledTimes(1);
  });

  it('a new epoch is verified in full before anything is sealed to it', async () => {
    const { verify, options } = gateWith(testBundle({ epoch_id: 'epoch-2' }), T0 + 301_000);
    const result = await requireFreshEngineTrustForEncrypt(
      'http://gw',
      'engine-1',
      testSummary(),
      options,
    );
    expect(verify).toHaveBeenCalledTimes(1);
    expect(verify.mock.calls[0]![0]).toMatchObject({
      skipTlsCertBinding: true,
      gatewayBaseUrl: 'http://gw',
    });
    expect(result.reverified).toBe(true);
    expect(result.verifiedEngine.epochId).toBe('epoch-2');
  });
});

describe('a bundle fetched again is trusted only after the same verification', () => {
  const changed = (change: (b: EngineTrustBundle) => void) => {
    const bundle = structuredClone(testBundle());
    change(bundle);
    return bundle;
  };

  it.each([
    ['a new identity key', changed((b) => (b.identity.ed25519_public = 'cmVsYXk'))],
    ['a new identity signature', changed((b) => (b.identity.identity_signature = 'c2ln'))],
    ['another quote', changed((b) => (b.attestation!.cpu_tee!.quote = 'b3RoZXI'))],
    [
      'another engine build',
      changed((b) => (b.attestation!.engine!.binary_sha256 = 'c'.repeat(64))),
    ],
    ['other GPU evidence', changed((b) => (b.attestation!.gpu_tee!.evidence = 'b3RoZXI'))],
  ])(
    '%s after five minutes: verified in full, sealed only to what passed',
    async (_name, bundle) => {
      const { verify, options } = gateWith(bundle, T0 + 301_000);
      const result = await requireFreshEngineTrustForEncrypt(
        'http://gw',
        'engine-1',
        testSummary(),
        options,
      );
      expect(verify).toHaveBeenCalledTimes(1);
      expect(result.reverified).toBe(true);
      expect(result.summary.trustBundle).toBe(bundle);
      expect(result.verifiedEngine.trust).toBe(bundle);
    },
  );

  it('a forced refresh after an epoch refusal verifies a changed key in full too', async () => {
    const bundle = changed((b) => (b.identity.ed25519_public = 'cmVsYXk'));
    const { verify, options } = gateWith(bundle, T0 + 1000);
    await requireFreshEngineTrustForEncrypt('http://gw', 'engine-1', testSummary(), {
      ...options,
      forceRefresh: true,
    });
    expect(verify).toHaveBeenCalledTimes(1);
  });

  it('a failed verification of the new bundle seals nothing and leaves the stored trust', async () => {
    const bundle = changed((b) => (b.identity.ed25519_public = 'cmVsYXk'));
    const { options } = gateWith(bundle, T0 + 301_000);
    const refused = new EngineTrustError('invalid_identity_signature', 'bad');
    await expect(
      requireFreshEngineTrustForEncrypt('http://gw', 'engine-1', testSummary(), {
        ...options,
        verify: () => Promise.reject(refused),
      }),
    ).rejects.toBe(refused);
  });

  it('a summary no longer in the store (revoked) is not re-used: it is verified again', async () => {
    const { fetchBundle, verify, options } = gateWith(testBundle(), T0 + 1000);
    const result = await requireFreshEngineTrustForEncrypt('http://gw', 'engine-1', testSummary(), {
      ...options,
      isStored: () => false,
    });
    expect(fetchBundle).toHaveBeenCalledTimes(1);
    expect(verify).toHaveBeenCalledTimes(1);
    expect(result.reverified).toBe(true);
  });

  it("another engine's bundle is refused at once: not verified, not sealed to", async () => {
    const { verify, options } = gateWith(testBundle({ engine_id: 'engine-2' }), T0 + 301_000);
    await expect(
      requireFreshEngineTrustForEncrypt('http://gw', 'engine-1', testSummary(), options),
    ).rejects.toMatchObject({ name: 'EngineTrustError', reason: 'engine_mismatch' });
    expect(verify).not.toHaveBeenCalled();
  });

  it('a stored summary of another engine is never re-used for this one', async () => {
    const { fetchBundle, options } = gateWith(testBundle({ engine_id: 'engine-2' }), T0 + 1000);
    const other = testSummary(testBundle({ engine_id: 'engine-2' }));
    await expect(
      requireFreshEngineTrustForEncrypt('http://gw', 'engine-1', other, options),
    ).rejects.toMatchObject({ reason: 'engine_mismatch' });
    expect(fetchBundle).toHaveBeenCalledTimes(1);
  });
});

describe('the encrypt gate while the trust checks cannot load', () => {
  afterEach(() => setTrustChecksLoader(null));

  it('seals nothing to an engine that needs verifying, says why, and loads them on the next seal', async () => {
    let loads = 0;
    const verified = vi.fn((input: { bundle: EngineTrustBundle }) =>
      Promise.resolve(testSummary(input.bundle, T0 + 301_000)),
    );
    setTrustChecksLoader(async () => {
      loads += 1;
      if (loads === 1) throw new TypeError('Importing a module script failed.');
      const real = await import('./trustChecks');
      return { ...real, verifyEngineTrustClient: verified };
    });
    const { fetchBundle } = gateWith(testBundle({ epoch_id: 'epoch-2' }), T0 + 301_000);
    const options = { fetchBundle, now: () => T0 + 301_000, isStored: () => true };
    await expect(
      requireFreshEngineTrustForEncrypt('http://gw', 'engine-1', testSummary(), options),
    ).rejects.toMatchObject({
      name: 'TrustChecksUnavailableError',
      message: expect.stringContaining(TRUST_CHECKS_UNAVAILABLE),
    });
    const failed = readDiagnosticsEntries().filter(
      (e) => e.message === 'security.engine_trust_failed',
    );
    expect(failed.at(-1)?.detail).toContain('trust_checks_unavailable');

    const result = await requireFreshEngineTrustForEncrypt(
      'http://gw',
      'engine-1',
      testSummary(),
      options,
    );
    expect(loads).toBe(2);
    expect(verified).toHaveBeenCalledTimes(1);
    expect(result).toMatchObject({ reverified: true, verifiedEngine: { epochId: 'epoch-2' } });
  });

  it('still re-uses a summary verified within five minutes (no checks needed)', async () => {
    setTrustChecksLoader(() => Promise.reject(new TypeError('offline')));
    const stored = testSummary(testBundle(), T0);
    const result = await requireFreshEngineTrustForEncrypt('http://gw', 'engine-1', stored, {
      now: () => T0 + 299_000,
      isStored: () => true,
    });
    expect(result).toMatchObject({ reverified: false, summary: stored });
  });

  it('the full verification through the gate fails with the load error', async () => {
    setTrustChecksLoader(() => Promise.reject(new TypeError('offline')));
    await expect(
      pageEngineTrustGate.verifyEngineTrustClient(testBundle(), {
        skipTlsCertBinding: true,
        gatewayBaseUrl: 'http://gw',
      }),
    ).rejects.toThrow(TRUST_CHECKS_UNAVAILABLE);
  });
});
