// The browser's SEV-SNP verifier around its worker: load attempts and their sharing, time-outs,
// identical checks sharing one answer, and a verifier that could not load reported as
// unavailable, never as a failed report.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { verifySnpInBrowser, type SnpCollateralResult } from '../localSnpVerify';
import { loadSnpVerifier, resetSnpVerifierLoad } from './snpWorkerClient';

afterEach(() => resetSnpVerifierLoad());

const request = { quoteB64: 'cXVvdGU', vcekDerB64: 'dmNlaw' };
const passed: SnpCollateralResult = {
  ok: true,
  productName: 'Milan',
  launchMeasurementHex: 'aa',
  reportDataHex: 'bb',
  chipIdHex: 'cc',
  policyDebug: false,
  guestSvn: 1,
  error: null,
};
const never = () => new Promise<void>(() => undefined);
const now = () => Promise.resolve();

describe('the browser verifier', () => {
  it.each([
    ['a passing check', { check: async () => passed }, { status: 'verified' }],
    [
      'a failed report without a reason',
      { check: async () => ({ ...passed, ok: false, error: ' ' }) },
      { status: 'failed', error: 'snp_collateral_verify_failed' },
    ],
    [
      'a verifier that lost its module',
      { check: async () => ({ ...passed, ok: false, error: 'snp_verifier_unavailable: gone' }) },
      { status: 'unavailable', reason: 'wasm_snp_verify_load_failed' },
    ],
    [
      'a load that throws',
      { load: () => Promise.reject(new Error('no worker')), check: async () => passed },
      { status: 'unavailable', reason: 'wasm_snp_verify_load_failed' },
    ],
    [
      'a verifier that never loads',
      { load: async () => false, check: async () => passed },
      { status: 'unavailable', reason: 'wasm_snp_verify_not_shipped' },
    ],
    [
      'a check that does not answer in time',
      { check: () => new Promise<SnpCollateralResult>(() => undefined), timeout: now },
      { status: 'unavailable', reason: 'wasm_snp_verify_timeout' },
    ],
  ])('%s', async (_name, options, expected) => {
    const verdict = await verifySnpInBrowser(request, {
      load: async () => true,
      timeout: never,
      ...options,
    });
    expect(verdict).toMatchObject(expected);
  });

  it('shares one check between identical requests, not between different ones', async () => {
    const check = vi.fn(async () => passed);
    const options = { load: async () => true, check, timeout: never };
    await Promise.all([
      verifySnpInBrowser(request, options),
      verifySnpInBrowser({ ...request, rejectDebug: true }, options),
      verifySnpInBrowser({ ...request, rejectDebug: false }, options),
    ]);
    expect(check).toHaveBeenCalledTimes(2);
  });
});

describe('loading the verifier', () => {
  it('tries three times after 0, 250 and 800 ms, then tries again on the next call', async () => {
    const waits: number[] = [];
    const warm = vi.fn(async () => false);
    const options = { warm, sleep: async (ms: number) => void waits.push(ms), timeout: never };
    expect(await loadSnpVerifier(options)).toBe(false);
    expect(waits).toEqual([250, 800]);
    expect(warm).toHaveBeenCalledTimes(3);
    warm.mockResolvedValue(true);
    expect(await loadSnpVerifier(options)).toBe(true);
    // Loaded once, kept.
    expect(await loadSnpVerifier({ ...options, warm: async () => false })).toBe(true);
  });

  it('gives up an attempt at its time-out and shares a load in progress', async () => {
    const warm = vi.fn(() => new Promise<boolean>(() => undefined));
    const options = { warm, sleep: async () => undefined, timeout: now };
    const [a, b] = await Promise.all([loadSnpVerifier(options), loadSnpVerifier(options)]);
    expect([a, b]).toEqual([false, false]);
    expect(warm).toHaveBeenCalledTimes(3);
  });
});
