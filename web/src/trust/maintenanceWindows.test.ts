// Maintenance windows with a fixed clock: validation, phase and selection, the retry schedules,
// which failures are retried, and the banner texts.
import { beforeEach, describe, expect, it } from 'vitest';
import { EngineTrustError } from './engineTrustRecords';
import {
  activeMaintenanceWindow,
  maintenanceBannerMessage,
  maintenanceRetryDelays,
  rampDelays,
  resetMaintenanceVersionFloor,
  SHIPPED_MAINTENANCE_MANIFEST,
  validateMaintenanceManifest,
  withMaintenanceAwareRetry,
  type ActiveMaintenanceWindow,
  type LoadedMaintenance,
  type MaintenanceWindow,
} from './maintenanceWindows';
import { PlatformTrustError } from './platformTrust';

const NOW = Date.parse('2026-11-02T10:00:00.000Z');
const MIN = 60_000;
const at = (offsetMs: number) => new Date(NOW + offsetMs).toISOString();

function fleet(id: string, fields: Partial<MaintenanceWindow>): MaintenanceWindow {
  return { id, scope: 'fleet', reason: 'gateway_cutover', not_before: at(-60 * MIN), ...fields };
}

function loaded(windows: MaintenanceWindow[], version = 59, signed = true): LoadedMaintenance {
  return {
    manifest: {
      schema: 'quorvel-maintenance-windows/v1',
      key_id: 'maintenance-windows-v1',
      version,
      published_at: at(-120 * MIN),
      windows,
    },
    signed,
    trustSource: 'www',
  };
}

const active = (windows: MaintenanceWindow[], engineId?: string, version = 59) =>
  activeMaintenanceWindow({
    nowMs: NOW,
    ...(engineId ? { engineId } : {}),
    load: () => Promise.resolve(loaded(windows, version)),
  });

beforeEach(() => resetMaintenanceVersionFloor());

describe('schedules', () => {
  it('ramps 500 ms at a time up to 10 s, the last delay cut to the remainder', () => {
    const delays = rampDelays(120_000);
    expect(delays).toHaveLength(22);
    expect(delays.slice(0, 3)).toEqual([500, 1000, 1500]);
    expect(delays.slice(18)).toEqual([9500, 10_000, 10_000, 5000]);
    expect(delays.reduce((a, b) => a + b, 0)).toBe(120_000);
  });

  it('stretches a hard window to its end plus five minutes and a soft one in 3-minute steps', async () => {
    const hard = await active([fleet('h', { hard_not_after: at(10 * MIN) })]);
    expect(hard).toMatchObject({ phase: 'hard', retryAfterSecs: 600 });
    const hardDelays = maintenanceRetryDelays(hard, NOW);
    expect(hardDelays.reduce((a, b) => a + b, 0)).toBe(15 * MIN);
    expect(hardDelays.slice(0, 2)).toEqual([500, 1000]);

    const soft = await active([
      fleet('s', { hard_not_after: at(-4 * MIN), soft_not_after: at(30 * MIN) }),
    ]);
    expect(soft).toMatchObject({ phase: 'soft', retryAfterSecs: 1800 });
    const softDelays = maintenanceRetryDelays(soft, NOW);
    expect(softDelays.reduce((a, b) => a + b, 0)).toBe(35 * MIN);
    expect(new Set(softDelays.slice(0, -1))).toEqual(new Set([180_000]));

    const endless = await active([fleet('e', { hard_not_after: at(-4 * MIN) })]);
    expect(endless).toMatchObject({ phase: 'soft', retryAfterSecs: 180, softNotAfterMs: null });
    expect(maintenanceRetryDelays(endless, NOW).reduce((a, b) => a + b, 0)).toBe(90 * MIN);
    expect(maintenanceRetryDelays(null, NOW)).toEqual(rampDelays(120_000));
  });

  it('waits for a hard window to its end plus five minutes, at most forty-five minutes', async () => {
    const short = await active([fleet('a', { hard_not_after: at(1000) })]);
    expect(maintenanceRetryDelays(short, NOW).reduce((a, b) => a + b, 0)).toBe(301_000);
    const long = await active([fleet('b', { hard_not_after: at(5 * 60 * MIN) })]);
    expect(maintenanceRetryDelays(long, NOW).reduce((a, b) => a + b, 0)).toBe(45 * MIN);
  });
});

describe('selection', () => {
  it.each([
    [
      'a window not yet begun',
      [fleet('f', { not_before: at(MIN), hard_not_after: at(9 * MIN) })],
      null,
    ],
    ['a legacy window past its end has no soft phase', [fleet('l', { not_after: at(-MIN) })], null],
    [
      'a window for another engine',
      [
        {
          ...fleet('x', { hard_not_after: at(9 * MIN) }),
          scope: 'engine' as const,
          engine_id: 'other',
        },
      ],
      null,
    ],
    [
      'the engine window that ends later beats the fleet window',
      [
        fleet('fleet', { hard_not_after: at(5 * MIN) }),
        {
          ...fleet('mine', { hard_not_after: at(8 * MIN) }),
          scope: 'engine' as const,
          engine_id: 'e-1',
        },
      ],
      'mine',
    ],
    [
      'hard wins over a soft phase that ends later',
      [
        fleet('soft', { hard_not_after: at(-MIN), soft_not_after: at(80 * MIN) }),
        fleet('hard', { hard_not_after: at(2 * MIN) }),
      ],
      'hard',
    ],
  ])('%s', async (_name, windows, expected) => {
    expect((await active(windows, 'e-1'))?.window.id ?? null).toBe(expected);
  });

  it('refuses an older list than one already seen in this page load, and unsigned lists', async () => {
    const windows = [fleet('h', { hard_not_after: at(10 * MIN) })];
    expect(await active(windows, undefined, 59)).not.toBeNull();
    expect(await active(windows, undefined, 58)).toBeNull();
    const unsigned = await activeMaintenanceWindow({
      nowMs: NOW,
      load: () => Promise.resolve(loaded(windows, 60, false)),
    });
    expect(unsigned).toBeNull();
  });

  it.each([
    [{ schema: 'x' }, 'maintenance_windows_bad_schema_x'],
    [{ key_id: undefined }, 'maintenance_windows_unexpected_key_id_missing'],
    [{ version: 0 }, 'maintenance_windows_bad_version_0'],
    [{ windows: {} }, 'maintenance_windows_missing_windows'],
    [{ windows: [fleet(' ', { hard_not_after: at(1) })] }, 'maintenance_windows_bad_window_id'],
    [
      { windows: [{ ...fleet('w', { hard_not_after: at(1) }), scope: 'region' }] },
      'maintenance_windows_bad_scope_region',
    ],
    [
      { windows: [{ ...fleet('w', { hard_not_after: at(1) }), scope: 'engine' }] },
      'maintenance_windows_engine_scope_requires_engine_id',
    ],
    [
      { windows: [{ ...fleet('w', { hard_not_after: at(1) }), reason: 'nap' }] },
      'maintenance_windows_bad_reason_nap',
    ],
    [
      { windows: [fleet('w', { not_before: 'soon', hard_not_after: at(1) })] },
      'maintenance_windows_bad_not_before_w',
    ],
    [{ windows: [fleet('w', {})] }, 'maintenance_windows_missing_hard_end_w'],
    [
      { windows: [fleet('w', { hard_not_after: at(-90 * MIN) })] },
      'maintenance_windows_bad_hard_interval_w',
    ],
    [
      { windows: [fleet('w', { hard_not_after: at(MIN), soft_not_after: at(MIN) })] },
      'maintenance_windows_bad_soft_interval_w',
    ],
  ])('rejects %o with its reason', (change, reason) => {
    expect(() => validateMaintenanceManifest({ ...loaded([]).manifest, ...change })).toThrow(
      reason,
    );
  });
});

describe('retry', () => {
  const noWait = () => Promise.resolve();

  it.each([
    [new EngineTrustError('epoch_unavailable'), true],
    [new EngineTrustError('engine_unhealthy'), true],
    [new EngineTrustError('verify_failed'), true],
    [new EngineTrustError('challenge_failed'), false],
    [new PlatformTrustError('gateway_hash_not_published'), true],
    [new PlatformTrustError('gateway_hash_updating'), true],
    [new PlatformTrustError('attestation_failed'), false],
    [new Error('network'), false],
  ])('%s retried: %s', async (error, retried) => {
    let calls = 0;
    const outcome = withMaintenanceAwareRetry(
      () => {
        calls += 1;
        return calls === 1 ? Promise.reject(error) : Promise.resolve('ok');
      },
      { delaysMs: [10, 20], sleeper: noWait },
    );
    if (retried) await expect(outcome).resolves.toBe('ok');
    else await expect(outcome).rejects.toBe(error);
    expect(calls).toBe(retried ? 2 : 1);
  });

  it('makes one attempt more than there are delays, telling each retry its window', async () => {
    const seen: [number, number, string | null][] = [];
    const load = () => Promise.resolve(loaded([fleet('h', { hard_not_after: at(-299_000) })]));
    const error = new PlatformTrustError('gateway_hash_updating');
    await expect(
      withMaintenanceAwareRetry(() => Promise.reject(error), {
        load,
        now: () => NOW - 300_000,
        sleeper: noWait,
        onRetry: (attempt, delay, _e, { maintenance }) =>
          seen.push([attempt, delay, maintenance?.window.id ?? null]),
      }),
    ).rejects.toBe(error);
    // The window ends a second after "now": five minutes and one second of ramp.
    expect(seen.map((s) => s[1])).toEqual(rampDelays(301_000));
    expect(seen[0]).toEqual([1, 500, 'h']);
  });
});

describe('banner text', () => {
  const of = (fields: Partial<ActiveMaintenanceWindow['window']>, phase: 'hard' | 'soft') =>
    maintenanceBannerMessage({
      window: fleet('w', { hard_not_after: at(MIN), ...fields }),
      phase,
      manifestVersion: 59,
      trustSource: 'www',
      notBeforeMs: NOW,
      hardNotAfterMs: NOW + MIN,
      softNotAfterMs: null,
      retryAfterSecs: 60,
    });

  it.each([
    [{ message: ' Moving GPUs. ' }, 'hard', 'Moving GPUs.'],
    [
      { message: 'Moving GPUs.' },
      'soft',
      'Moving GPUs. Service may already be back — if this fails, maintenance may still be ongoing.',
    ],
    [
      {},
      'soft',
      'Planned maintenance may still be ongoing. If the service is back, chat will work; otherwise we will keep retrying every few minutes.',
    ],
    [
      { reason: 'gpu_handover' as const },
      'hard',
      'Planned engine maintenance is in progress. Confidential chat is expected to be unavailable until the hard window ends.',
    ],
    [
      { reason: 'gateway_cutover' as const },
      'hard',
      'Planned platform maintenance is in progress. Service is expected to be unavailable until the hard window ends.',
    ],
    [
      { reason: 'security_key_rotation' as const },
      'hard',
      'Planned maintenance is in progress. Service is expected to be unavailable until the hard window ends.',
    ],
  ])('%o in the %s phase', (fields, phase, text) => {
    expect(of(fields, phase as 'hard' | 'soft')).toBe(text);
  });
});

describe('the copy shipped with the page', () => {
  it('is served under the page’s own well-known path and says the same as the built-in one', async () => {
    const { readFileSync } = await import('node:fs');
    const path = await import('node:path');
    const { fileURLToPath } = await import('node:url');
    const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
    const file = path.join(web, 'public/.well-known/quorvel/maintenance/manifest.json');
    const served: unknown = JSON.parse(readFileSync(file, 'utf8'));
    expect(served).toEqual(SHIPPED_MAINTENANCE_MANIFEST);
    expect(validateMaintenanceManifest(served).windows).toEqual([]);
  });
});
