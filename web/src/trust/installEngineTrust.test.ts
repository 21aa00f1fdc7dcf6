// The gate installed at start loads its checks on first use: stored trust is read without them, a
// failed load fails the seal (and the next seal loads again), and a bundle dropped before the load
// is dropped before any later fetch.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { EngineTrustGate } from '@/channel/engineTrustSeam';
import { engineTrustGateLoadedOnUse } from './installEngineTrust';
import { saveVerifiedEngineTrust } from './storedEngineTrust';
import { testBundle, testSummary } from './trustTestSupport';

type GateCode = typeof import('./engineTrustGate');

function fakeGate(calls: string[]): EngineTrustGate {
  const summary = testSummary(testBundle());
  return {
    requireFreshEngineTrustForEncrypt: async () => {
      calls.push('require');
      return { summary, verifiedEngine: {} as never, reverified: false };
    },
    loadVerifiedEngineTrust: () => null,
    storeVerifiedEngineTrust: () => undefined,
    invalidateCachedEngineTrustBundle: () => void calls.push('invalidate'),
    fetchEngineTrustBundle: async () => {
      calls.push('fetch');
      return testBundle();
    },
    verifyEngineTrustClient: async () => summary,
    epochUsageSigningKey: () => undefined,
  };
}

beforeEach(() => localStorage.clear());

describe('the gate loaded on use', () => {
  it('reads stored trust without loading the checks', () => {
    const load = vi.fn(async () => ({ pageEngineTrustGate: fakeGate([]) }) as unknown as GateCode);
    const gate = engineTrustGateLoadedOnUse(load);
    const now = Date.now();
    const window = {
      not_before: new Date(now - 3_600_000).toISOString(),
      not_after: new Date(now + 3_600_000).toISOString(),
    };
    const summary = testSummary(testBundle(window), now);
    saveVerifiedEngineTrust(summary);
    expect(gate.loadVerifiedEngineTrust(summary.engineId)?.engineId).toBe(summary.engineId);
    expect(load).not.toHaveBeenCalled();
  });

  it('fails a seal whose checks could not load, and loads again on the next seal', async () => {
    const calls: string[] = [];
    const load = vi
      .fn<() => Promise<GateCode>>()
      .mockRejectedValueOnce(new Error('chunk missing'))
      .mockResolvedValue({ pageEngineTrustGate: fakeGate(calls) } as unknown as GateCode);
    const gate = engineTrustGateLoadedOnUse(load);
    await expect(gate.requireFreshEngineTrustForEncrypt('', 'engine-1', null, {})).rejects.toThrow(
      'chunk missing',
    );
    expect(calls).toEqual([]);
    await gate.requireFreshEngineTrustForEncrypt('', 'engine-1', null, {});
    expect(calls).toEqual(['require']);
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('drops a bundle asked to be dropped before the load, before a later fetch', async () => {
    const calls: string[] = [];
    let finish: (code: GateCode) => void = () => undefined;
    const gate = engineTrustGateLoadedOnUse(
      () =>
        new Promise<GateCode>((resolve) => {
          finish = resolve;
        }),
    );
    gate.invalidateCachedEngineTrustBundle('', 'engine-1');
    const fetched = gate.fetchEngineTrustBundle('', 'engine-1', {});
    finish({ pageEngineTrustGate: fakeGate(calls) } as unknown as GateCode);
    await fetched;
    expect(calls).toEqual(['invalidate', 'fetch']);
    gate.invalidateCachedEngineTrustBundle('', 'engine-1');
    expect(calls).toEqual(['invalidate', 'fetch', 'invalidate']);
  });
});
