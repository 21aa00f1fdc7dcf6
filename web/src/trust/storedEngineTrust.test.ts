import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  ENGINE_TRUST_REVOKED_EVENT,
  applyTrustRevocation,
  clearVerifiedEngineTrust,
  fnv1aHex,
  loadVerifiedEngineTrust,
  onEngineTrustRevoked,
  saveVerifiedEngineTrust,
  setEvidenceMaxAgeOverride,
  trustTupleKey,
  trustTupleOf,
  VERIFIED_TRUST_STORAGE_KEY,
} from './storedEngineTrust';
import { pruneVerifiedTrustByAge, pruneVerifiedTrustByAllowlist } from './storedTrustPruning';
import { T0, testBundle, testSummary } from './trustTestSupport';

afterEach(() => setEvidenceMaxAgeOverride(null));

function storedDocument() {
  return JSON.parse(window.localStorage.getItem(VERIFIED_TRUST_STORAGE_KEY) ?? '{}') as {
    byTupleKey: Record<string, { summary: { verifiedAt: number; engineId: string } }>;
    byEngineId: Record<string, string>;
  };
}

describe('checksums and tuple keys', () => {
  it.each([
    ['', '811c9dc5'],
    ['a', 'e40c292c'],
    ['foobar', 'bf9cf968'],
    // UTF-16 code units, not UTF-8 bytes: one unit for "é", two for the emoji.
    ['é', fnv1aHexOfUnits([0xe9])],
    ['😀', fnv1aHexOfUnits([0xd83d, 0xde00])],
  ])('fnv1aHex(%j) = %s', (text, hex) => {
    expect(fnv1aHex(text)).toBe(hex);
  });

  it('the tuple key is a checksum of the whole tuple and one per part', () => {
    const key = trustTupleKey(trustTupleOf(testSummary()));
    expect(key).toMatch(/^[0-9a-f]{8}:([0-9a-f]{8}\.){6}[0-9a-f]{8}$/);
    const other = trustTupleKey(trustTupleOf(testSummary(testBundle({ epoch_id: 'epoch-2' }))));
    expect(other).not.toBe(key);
  });
});

function fnv1aHexOfUnits(units: number[]): string {
  let h = 2166136261;
  for (const u of units) h = Math.imul(h ^ u, 16777619) >>> 0;
  return h.toString(16).padStart(8, '0');
}

describe('stored trust', () => {
  it('returns a saved summary and throws away one edited by hand', () => {
    saveVerifiedEngineTrust(testSummary());
    expect(loadVerifiedEngineTrust('engine-1', T0 + 1000)?.epochId).toBe('epoch-1');
    const document = storedDocument();
    for (const entry of Object.values(document.byTupleKey)) entry.summary.verifiedAt += 1;
    window.localStorage.setItem(VERIFIED_TRUST_STORAGE_KEY, JSON.stringify(document));
    expect(loadVerifiedEngineTrust('engine-1', T0 + 1000)).toBeNull();
    expect(storedDocument()).toEqual({ version: 3, byTupleKey: {}, byEngineId: {} });
  });

  it.each([
    ['a broken document', 'not json'],
    ['another version', JSON.stringify({ version: 2, byTupleKey: {}, byEngineId: {} })],
    ['byEngineId not an object', JSON.stringify({ version: 3, byTupleKey: {}, byEngineId: [] })],
  ])('reads %s as empty', (_name, raw) => {
    window.localStorage.setItem(VERIFIED_TRUST_STORAGE_KEY, raw);
    expect(loadVerifiedEngineTrust('engine-1', T0)).toBeNull();
  });

  it.each([
    ['59 seconds past not_after', 59_000, true],
    ['61 seconds past not_after', 61_000, false],
  ])('%s: usable %s', (_name, past, usable) => {
    saveVerifiedEngineTrust(testSummary(testBundle(), T0));
    const now = Date.parse('2026-06-02T00:00:00.000Z') + past;
    expect(loadVerifiedEngineTrust('engine-1', now) !== null).toBe(usable);
  });

  it('ignores an inconsistent summary', () => {
    saveVerifiedEngineTrust({ ...testSummary(), epochId: 'epoch-other' });
    expect(window.localStorage.getItem(VERIFIED_TRUST_STORAGE_KEY)).toBeNull();
  });

  it('keeps a new epoch under a new key and points the engine at the newest', () => {
    saveVerifiedEngineTrust(testSummary());
    saveVerifiedEngineTrust(testSummary(testBundle({ epoch_id: 'epoch-2' }), T0 + 10));
    const document = storedDocument();
    expect(Object.keys(document.byTupleKey)).toHaveLength(2);
    expect(loadVerifiedEngineTrust('engine-1', T0 + 20)?.epochId).toBe('epoch-2');
  });

  it('a summary 23 hours old is not fresh under a one-hour limit and is pruned', () => {
    setEvidenceMaxAgeOverride({ maxEvidenceAgeMs: 3_600_000 });
    saveVerifiedEngineTrust(testSummary(testBundle(), T0));
    const later = T0 + 23 * 3_600_000;
    const notices: unknown[] = [];
    const stop = onEngineTrustRevoked((n) => notices.push(n));
    expect(
      loadVerifiedEngineTrust('engine-1', Date.parse('2026-06-01T12:30:00.000Z')),
    ).not.toBeNull();
    expect(pruneVerifiedTrustByAge(3_600_000, later)).toBe(1);
    stop();
    expect(notices).toEqual([{ engineIds: ['engine-1'], dropped: 1, reason: 'evidence_age' }]);
  });

  it('prunes outside a signed allow-list and announces it, on the window too', () => {
    saveVerifiedEngineTrust(testSummary());
    saveVerifiedEngineTrust(testSummary(testBundle({ engine_id: 'engine-2' })));
    const seen = vi.fn();
    window.addEventListener(ENGINE_TRUST_REVOKED_EVENT, seen);
    expect(pruneVerifiedTrustByAllowlist({ allowedPolicyIds: new Set(['policy-1']) })).toBe(0);
    expect(seen).not.toHaveBeenCalled();
    expect(
      pruneVerifiedTrustByAllowlist({
        allowedPolicyIds: new Set(['policy-1']),
        allowedEngineBinarySha256: new Set(['c'.repeat(64)]),
      }),
    ).toBe(2);
    window.removeEventListener(ENGINE_TRUST_REVOKED_EVENT, seen);
    expect((seen.mock.calls[0]![0] as CustomEvent).detail).toEqual({
      engineIds: ['engine-1', 'engine-2'],
      dropped: 2,
      reason: 'allowlist',
    });
  });

  it('clearing one engine removes its entries under older keys too', () => {
    saveVerifiedEngineTrust(testSummary());
    saveVerifiedEngineTrust(testSummary(testBundle({ epoch_id: 'epoch-2' })));
    saveVerifiedEngineTrust(testSummary(testBundle({ engine_id: 'engine-2' })));
    clearVerifiedEngineTrust('engine-1');
    const document = storedDocument();
    expect(Object.values(document.byTupleKey).map((e) => e.summary.engineId)).toEqual(['engine-2']);
  });

  it.each([
    [
      'no summary held, some dropped',
      null,
      { engineIds: [], dropped: 1 },
      { trust: null, forceClear: true },
    ],
    [
      'another engine revoked',
      'engine-1',
      { engineIds: ['engine-2'], dropped: 1 },
      { keep: true, forceClear: false },
    ],
    [
      'this engine revoked',
      'engine-1',
      { engineIds: ['engine-1'], dropped: 1 },
      { trust: null, forceClear: true },
    ],
    ['all dropped', 'engine-1', { engineIds: [], dropped: 3 }, { trust: null, forceClear: true }],
  ] as const)('applying a notice: %s', (_name, held, notice, expected) => {
    const current = held ? testSummary() : null;
    const result = applyTrustRevocation(current, {
      ...notice,
      engineIds: [...notice.engineIds],
      reason: 'allowlist',
    });
    expect(result.forceClear).toBe(expected.forceClear);
    expect(result.trust).toBe('keep' in expected ? current : null);
  });
});
