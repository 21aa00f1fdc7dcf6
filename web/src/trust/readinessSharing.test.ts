// The readiness step shared by everyone who asks while it runs, the verify action without a
// crypto port, and sign-out forgetting what was verified.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  confidentialTrust,
  confidentialTrustState,
  ensureEngineTrustForSend,
  forgetConfidentialTrust,
  resetConfidentialTrustState,
  selectConfidentialEngine,
  setReadinessEnvironment,
} from './confidentialReadiness';
import { loadVerifiedEngineTrust, saveVerifiedEngineTrust } from './storedEngineTrust';
import { T0, testSummary } from './trustTestSupport';

const cryptoBody = (t: string) => t;
const fetchEngines = vi.fn(async () => [{ engine_id: 'engine-1', models: ['m1'], healthy: true }]);

beforeEach(() => {
  localStorage.clear();
  fetchEngines.mockClear();
  setReadinessEnvironment({
    now: () => T0,
    t: cryptoBody,
    cryptoPortReady: async () => false,
    fetchEngines,
    inAppBrowser: () => null,
  });
  resetConfidentialTrustState();
});
afterEach(() => setReadinessEnvironment(null));

describe('readiness', () => {
  it('runs once for callers that ask meanwhile, and each gets its answer', async () => {
    const [a, b] = await Promise.all([
      ensureEngineTrustForSend('engine-1'),
      ensureEngineTrustForSend('engine-1', { engines: [] }),
    ]);
    expect(fetchEngines).toHaveBeenCalledTimes(1);
    expect(a).toEqual({ ok: false, message: 'alert.confidentialCryptoBody' });
    expect(b).toBe(a);
    // A later call runs again.
    await ensureEngineTrustForSend('engine-1');
    expect(fetchEngines).toHaveBeenCalledTimes(2);
  });

  it('says why the verify action cannot run without a crypto port', async () => {
    expect(await confidentialTrust('engine-1')).toBe(false);
    expect(confidentialTrustState().confidentialTrustError).toBe('alert.confidentialCryptoBody');
    expect(confidentialTrustState().confidentialTrustVerifying).toBe(false);
  });

  it('forgets the verified trust at sign-out, without calling it a revocation', () => {
    saveVerifiedEngineTrust(testSummary());
    selectConfidentialEngine('engine-1');
    expect(confidentialTrustState().confidentialVerifiedTrust).not.toBeNull();
    forgetConfidentialTrust();
    const state = confidentialTrustState();
    expect(state.confidentialVerifiedTrust).toBeNull();
    expect(state.confidentialVerifiedPlatform).toBeNull();
    expect(state.confidentialTrustError).toBeNull();
    expect(loadVerifiedEngineTrust('engine-1', T0)).toBeNull();
    // The choice of engine stays.
    expect(state.selectedEngineId).toBe('engine-1');
  });
});
