// Puts the engine trust pipeline in front of the confidential channel. Called once at start;
// until it runs, the channel refuses to seal anything. The gate's own code (the bundle fetch and
// the checks behind it) loads on the gate's first use, so it stays out of the first screen's
// script; a load that fails fails that use like any failed check, and the next use tries again.
import type { EngineTrustGate } from '@/channel/engineTrustSeam';
import { setEngineTrustGate } from '@/channel/engineTrustSeam';
import { firstUseModule } from '@/kit/firstUseComponent';
import { epochUsageSigningKey } from './snpQuoteWrapper';
import { loadVerifiedEngineTrust, saveVerifiedEngineTrust } from './storedEngineTrust';

type GateCode = typeof import('./engineTrustGate');

/** The gate whose checks load on first use; `load` replaces how they load (tests). */
export function engineTrustGateLoadedOnUse(
  load: () => Promise<GateCode> = () => import('./engineTrustGate'),
): EngineTrustGate {
  const code = firstUseModule(load);
  const gate = async () => (await code.load()).pageEngineTrustGate;
  return {
    requireFreshEngineTrustForEncrypt: async (base, engineId, stored, options) =>
      (await gate()).requireFreshEngineTrustForEncrypt(base, engineId, stored, options),
    // The stored summary and the wrapper's key are read without the checks, as the gate reads them.
    loadVerifiedEngineTrust: (engineId) => loadVerifiedEngineTrust(engineId),
    storeVerifiedEngineTrust: (summary) => saveVerifiedEngineTrust(summary),
    epochUsageSigningKey,
    invalidateCachedEngineTrustBundle: (base, engineId) => {
      const loaded = code.loaded();
      if (loaded) {
        loaded.pageEngineTrustGate.invalidateCachedEngineTrustBundle(base, engineId);
        return;
      }
      // Nothing fetched through the gate before it loaded; a use made after this call waits for
      // the same load and so finds the bundle already dropped.
      void gate().then(
        (g) => g.invalidateCachedEngineTrustBundle(base, engineId),
        () => undefined,
      );
    },
    fetchEngineTrustBundle: async (base, engineId, options) =>
      (await gate()).fetchEngineTrustBundle(base, engineId, options),
    verifyEngineTrustClient: async (bundle, options) =>
      (await gate()).verifyEngineTrustClient(bundle, options),
  };
}

export function installEngineTrustGate(): void {
  setEngineTrustGate(engineTrustGateLoadedOnUse());
}
