import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ClientVersionInfo } from '@/gateway/clientVersion';
import { installFakeShell, rejectWith } from '@/testing/fakeShell';
import { bannerView, type BannerInput } from './bannerView';
import { formatReleaseLabel, isBelowMinimum, parseReleaseKey, releaseKey } from './releaseVersions';
import {
  acknowledgeUpdate,
  markPendingRestart,
  pendingPostUpdateNotice,
  reconcilePendingRestart,
} from './restartBookkeeping';
import { runUpdateCheck, type UpdateCheckResult } from './runUpdateCheck';
import { forgetKeptUpdate, installAppUpdate, type InstallProgress } from './updaterBridge';
import { fetchUpdateManifest, type FetchLike } from './updateManifest';
import {
  defaultUpdatePrefs,
  readUpdatePrefs,
  UPDATE_PREFS_KEY,
  writeUpdatePrefs,
} from './updatePrefs';
import { isCheckDue, isSnoozed, nextCheckTime, snoozeUntilFrom } from './updateSchedule';
import { accumulateProgress } from './useUpdateInstall';

const current: ClientVersionInfo = {
  version: '0.29.2',
  platformVersion: '0.29.0',
  clientRevision: 2,
  versionCode: 29_000_002,
  build: '29000002',
  source: 'bundled',
};

function serve(body: unknown, status = 200): FetchLike {
  return async () =>
    new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
}

function manifest(release: Record<string, unknown>, channel = 'stable') {
  return { schema: 'quorvel-client-releases/v1', channels: { [channel]: release } };
}

beforeEach(() => {
  localStorage.clear();
  forgetKeptUpdate();
});
afterEach(() => {
  delete window.__QUORVEL_SHELL__;
  delete window.__QUORVEL_DESKTOP__;
});

describe('the release manifest', () => {
  it.each([
    [
      'an http address',
      'http://gw.example/m.json',
      serve(manifest({ version: '1.0.0' })),
      'invalid_manifest_url',
    ],
    ['no address at all', 'not a url', serve({}), 'invalid_manifest_url'],
    ['a server error', 'https://gw.example/m.json', serve({}, 503), 'manifest_fetch_failed'],
    [
      'an unreachable server',
      'https://gw.example/m.json',
      (async () => {
        throw new TypeError('offline');
      }) as FetchLike,
      'manifest_fetch_failed',
    ],
    [
      'a body that is not JSON',
      'https://gw.example/m.json',
      serve('<html>'),
      'manifest_invalid_json',
    ],
    [
      'version 2 of the format',
      'https://gw.example/m.json',
      serve({ schema: 'quorvel-client-releases/v2', channels: {} }),
      'manifest_schema_mismatch',
    ],
    [
      'no stable channel',
      'https://gw.example/m.json',
      serve(manifest({ version: '1.0.0' }, 'beta')),
      'manifest_channel_missing',
    ],
    [
      'a blank version',
      'https://gw.example/m.json',
      serve(manifest({ version: '  ' })),
      'manifest_channel_missing',
    ],
  ])('refuses %s', async (_name, address, fetchImpl, reason) => {
    expect(await fetchUpdateManifest(address, 'stable', fetchImpl)).toEqual({ ok: false, reason });
  });

  it('answers the channel release', async () => {
    const answer = await fetchUpdateManifest(
      'https://gw.example/m.json',
      'stable',
      serve(manifest({ version: '0.29.3' })),
    );
    expect(answer.ok && answer.release.version).toBe('0.29.3');
  });
});

describe('update check status', () => {
  const run = (release: Record<string, unknown>) =>
    runUpdateCheck({
      manifestUrl: 'https://gw.example/m.json',
      fetchImpl: serve(manifest(release)),
      resolveVersion: async () => current,
      now: new Date('2026-12-17T10:00:00Z'),
    });

  it.each([
    ['a newer code', { version: '0.29.3', versionCode: 29_000_003 }, null, 'update_available'],
    ['a newer version without a code', { version: '0.29.3' }, null, 'update_available'],
    ['the running code', { version: '0.29.2', versionCode: 29_000_002 }, null, 'up_to_date'],
    [
      'a skipped release, even when not newer',
      { version: '0.29.2', versionCode: 29_000_002 },
      '0.29.2@29000002',
      'dismissed',
    ],
    [
      'a skipped release below the minimum',
      { version: '0.29.3', versionCode: 29_000_003, minSupportedVersion: '0.30.0' },
      '0.29.3@29000003',
      'update_available',
    ],
    [
      'a release below the minimum that is not newer',
      { version: '0.29.2', versionCode: 29_000_002, minSupportedVersion: '0.30.0' },
      null,
      'update_available',
    ],
  ])('%s', async (_name, release, dismissedKey, status) => {
    if (dismissedKey) writeUpdatePrefs({ dismissedReleaseKey: dismissedKey });
    const result = await run(release);
    expect(result.status).toBe(status);
    expect(result.prefs.lastCheckAt).toBe('2026-12-17T10:00:00.000Z');
    expect(result.prefs.nextCheckAt).not.toBeNull();
  });

  it('a failed fetch still records the check and the next one', async () => {
    const result = await runUpdateCheck({
      manifestUrl: 'http://gw.example/m.json',
      resolveVersion: async () => current,
      scheduleNext: false,
    });
    expect(result).toMatchObject({
      status: 'error',
      errorReason: 'invalid_manifest_url',
      currentVersionCode: 29_000_002,
    });
    expect(readUpdatePrefs().lastCheckAt).not.toBeNull();
    expect(readUpdatePrefs().nextCheckAt).toBeNull();
  });

  it('on the desktop the updater offering 0.29.3 turns "up to date" into an in-app update', async () => {
    installFakeShell({
      'plugin:updater|check': () => ({
        rid: 4,
        currentVersion: '0.29.2',
        version: '0.29.3',
        date: null,
        body: 'notes',
      }),
    });
    const result = await run({ version: '0.29.2', versionCode: 29_000_002 });
    expect(result).toMatchObject({
      status: 'update_available',
      inAppUpdateAvailable: true,
      latestVersion: '0.29.3',
      latestVersionCode: 29_000_003,
    });
  });

  it('on the desktop a failed updater check leaves the status and no in-app update', async () => {
    installFakeShell({
      'plugin:updater|check': rejectWith('updates come through the package manager'),
    });
    const result = await run({ version: '0.29.3', versionCode: 29_000_003 });
    expect(result).toMatchObject({ status: 'update_available', inAppUpdateAvailable: false });
  });
});

describe('version labels', () => {
  it.each([
    ['0.29.2', 29_000_002, '0.29.2'],
    ['0.29.5', 29_000_002, '0.29.2'],
    ['nightly', 29_001_002, '0.29.1 (rev 2)'],
    ['nightly', 29_001_000, '0.29.1'],
    [' 1.2.3 ', undefined, '1.2.3'],
  ])('formatReleaseLabel(%s, %s) is %s', (version, code, label) => {
    expect(formatReleaseLabel(version, code)).toBe(label);
  });

  it.each([
    [{ version: '0.29.3', versionCode: 29_000_003 }, '0.29.3@29000003'],
    [{ version: '0.29.3' }, '0.29.3'],
  ])('release keys round-trip', (release, key) => {
    expect(releaseKey(release)).toBe(key);
    expect(parseReleaseKey(key)).toEqual(release);
  });

  it.each([
    ['0.29.0', '0.30.0', true],
    ['0.30.0', '0.30.0', false],
    ['', '0.30.0', false],
    ['0.29.0', 'soon', false],
  ])('isBelowMinimum(%s, %s) is %s', (version, minimum, below) => {
    expect(isBelowMinimum(version, minimum)).toBe(below);
  });
});

describe('the check schedule', () => {
  const DAY = 86_400_000;
  it.each([
    ['00:01', new Date(2026, 11, 17, 0, 1), 0, 23 * 3_600_000 + 59 * 60_000],
    ['23:59', new Date(2026, 11, 17, 23, 59), 0, 60_000],
    ['23:59, late in the day', new Date(2026, 11, 17, 23, 59), 0.999999, 60_000],
  ])('nextCheckTime at %s is a moment of the next calendar day', (_name, now, random, atLeast) => {
    const next = new Date(nextCheckTime(now, () => random));
    expect(next.getDate()).toBe(18);
    expect(next.getTime() - now.getTime()).toBeGreaterThanOrEqual(atLeast);
    expect(next.getTime() - now.getTime()).toBeLessThan(2 * DAY);
  });

  it('due, snoozed and the snooze length', () => {
    const now = new Date('2026-12-17T12:00:00Z');
    const prefs = defaultUpdatePrefs();
    expect(isCheckDue(prefs, now)).toBe(true);
    expect(isCheckDue({ ...prefs, nextCheckAt: '2026-12-17T12:00:00Z' }, now)).toBe(true);
    expect(isCheckDue({ ...prefs, nextCheckAt: '2026-12-17T12:00:01Z' }, now)).toBe(false);
    expect(snoozeUntilFrom(now)).toBe('2026-12-18T12:00:00.000Z');
    expect(isSnoozed({ ...prefs, snoozeUntil: snoozeUntilFrom(now) }, now)).toBe(true);
    expect(isSnoozed({ ...prefs, snoozeUntil: '2026-12-17T12:00:00Z' }, now)).toBe(false);
  });
});

describe('preferences', () => {
  it.each([
    ['nothing stored', null, {}],
    ['invalid JSON', '{', {}],
    [
      'mistyped fields',
      JSON.stringify({
        autoCheckEnabled: 'yes',
        lastAcknowledgedVersionCode: 'x',
        channel: 'beta',
      }),
      {},
    ],
    [
      'a skipped version without its key',
      JSON.stringify({ dismissedVersion: '0.29.3' }),
      { dismissedVersion: '0.29.3', dismissedReleaseKey: '0.29.3' },
    ],
  ])('reading %s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(UPDATE_PREFS_KEY, stored);
    expect(readUpdatePrefs()).toEqual({ ...defaultUpdatePrefs(), ...expected, channel: 'stable' });
  });

  it('first run records the running version and shows no notice; a newer code is announced once acknowledged', () => {
    expect(pendingPostUpdateNotice(current)).toBeUndefined();
    expect(readUpdatePrefs()).toMatchObject({
      lastAcknowledgedVersion: '0.29.2',
      lastAcknowledgedVersionCode: 29_000_002,
    });
    const next = { ...current, version: '0.29.3', versionCode: 29_000_003 };
    expect(pendingPostUpdateNotice(next)).toEqual({ version: '0.29.3', versionCode: 29_000_003 });
    acknowledgeUpdate({ version: '0.29.3', versionCode: 29_000_003 });
    expect(pendingPostUpdateNotice(next)).toBeUndefined();
  });

  it('a pending restart is applied once the running code reaches it', async () => {
    markPendingRestart({ version: '0.29.3', versionCode: 29_000_003 });
    expect(await reconcilePendingRestart(async () => current)).toEqual({
      pending: true,
      appliedUpdate: false,
    });
    const next = { ...current, version: '0.29.3', versionCode: 29_000_003 };
    expect(await reconcilePendingRestart(async () => next)).toEqual({
      pending: false,
      appliedUpdate: true,
      appliedVersion: '0.29.3',
      appliedVersionCode: 29_000_003,
    });
    expect(readUpdatePrefs().pendingRestartAt).toBeNull();
  });
});

describe('installing through the updater', () => {
  it('maps the updater events and keeps a running total for the banner', async () => {
    const shell = installFakeShell({
      'plugin:updater|check': () => ({ rid: 9, version: '0.29.3' }),
      'plugin:updater|download_and_install': (args) => {
        const id = (args.onEvent as { id: number }).id;
        const send = shell.channels.get(id)!;
        send({ event: 'Started', data: { contentLength: 300 } });
        send({ event: 'Progress', data: { chunkLength: 100 } });
        send({ event: 'Progress', data: { chunkLength: 200 } });
        send({ event: 'Other' });
        send({ event: 'Finished' });
        return null;
      },
    });
    const events: InstallProgress[] = [];
    expect(await installAppUpdate((e) => events.push(e))).toEqual({ ok: true });
    expect(events).toEqual([
      { phase: 'started', total: 300 },
      { phase: 'progress', downloaded: 100 },
      { phase: 'progress', downloaded: 200 },
      { phase: 'finished' },
    ]);
    const totals = events.reduce((state, e) => accumulateProgress(state, e), {
      downloaded: 0,
      total: null as number | null,
    });
    expect(totals).toEqual({ downloaded: 300, total: 300 });
    expect(shell.calls.find((c) => c.cmd === 'plugin:updater|download_and_install')?.args.rid).toBe(
      9,
    );
  });

  it.each([
    ['nothing to install', null, false, { ok: false, reason: 'no_update' }],
    ['nothing to install, the same release already waits for a restart', null, true, { ok: true }],
  ])('%s', async (_name, handle, pending, expected) => {
    installFakeShell({ 'plugin:updater|check': () => handle });
    if (pending) markPendingRestart({ version: '0.29.3', versionCode: 29_000_003 });
    expect(
      await installAppUpdate(undefined, { version: '0.29.3', versionCode: 29_000_003 }),
    ).toEqual(expected);
  });

  it('a refused artifact is a failed download with the updater text', async () => {
    installFakeShell({
      'plugin:updater|check': () => ({ rid: 1, version: '0.29.3' }),
      'plugin:updater|download_and_install': rejectWith('update signature does not verify'),
    });
    expect(await installAppUpdate()).toEqual({
      ok: false,
      reason: 'download_failed',
      error: 'update signature does not verify',
    });
  });
});

describe('banner precedence', () => {
  const available: UpdateCheckResult = {
    status: 'update_available',
    currentVersion: '0.29.2',
    currentPlatformVersion: '0.29.0',
    latestVersion: '0.29.3',
    latestVersionCode: 29_000_003,
    belowMinSupported: false,
    breaking: false,
    checkedAt: '2026-12-17T10:00:00Z',
    prefs: defaultUpdatePrefs(),
  };
  const base: BannerInput = {
    installing: false,
    pendingRestartKey: null,
    restartReminderDismissed: false,
    notice: null,
    hiddenForNow: false,
    result: available,
    locale: 'en',
    now: new Date('2026-12-17T11:00:00Z'),
  };
  const snoozed = { ...available.prefs, snoozeUntil: '2026-12-18T10:00:00Z' };
  it.each<[string, Partial<BannerInput>, string]>([
    [
      'installing wins over everything',
      { installing: true, pendingRestartKey: '0.29.3@29000003' },
      'installing',
    ],
    [
      'a pending restart',
      {
        pendingRestartKey: '0.29.2@29000002',
        result: { ...available, latestVersion: '0.29.2', latestVersionCode: 29_000_002 },
      },
      'restart',
    ],
    [
      'a pending restart superseded by a newer release',
      { pendingRestartKey: '0.29.2@29000001' },
      'update',
    ],
    [
      'a dismissed restart reminder',
      { pendingRestartKey: '0.29.3@29000003', restartReminderDismissed: true, result: null },
      'none',
    ],
    [
      'a just-updated notice',
      { notice: { version: '0.29.3', versionCode: 29_000_003 } },
      'justUpdated',
    ],
    ['hidden for now', { hiddenForNow: true }, 'none'],
    ['no result', { result: null }, 'none'],
    ['up to date', { result: { ...available, status: 'up_to_date' } }, 'none'],
    ['snoozed', { result: { ...available, prefs: snoozed } }, 'none'],
    [
      'snoozed but below the minimum',
      {
        result: {
          ...available,
          prefs: snoozed,
          belowMinSupported: true,
          minSupportedVersion: '0.30.0',
        },
      },
      'update',
    ],
    ['an available update', {}, 'update'],
  ])('%s', (_name, patch, kind) => {
    expect(bannerView({ ...base, ...patch }).kind).toBe(kind);
  });

  it.each<[string, Partial<UpdateCheckResult>, string, unknown, string | null]>([
    ['plain', {}, 'updates.bannerTitle', { key: 'updates.bannerBody' }, '0.29.3'],
    [
      'with notes in the UI language',
      { releaseNotes: { en: 'Faster\nstart', 'zh-CN': '更快' } },
      'updates.bannerTitle',
      { text: 'Faster\nstart' },
      '0.29.3',
    ],
    [
      'breaking, notice in English only',
      { breaking: true, breakingNotice: { en: 'Settings move' } },
      'updates.bannerBreakingTitle',
      { text: 'Settings move' },
      '0.29.3',
    ],
    [
      'below the minimum: no skip',
      { belowMinSupported: true, minSupportedVersion: '0.30.0' },
      'updates.bannerBelowMinTitle',
      { key: 'updates.bannerBelowMinBody' },
      null,
    ],
  ])('the update strip, %s', (_name, patch, titleKey, body, skip) => {
    const view = bannerView({ ...base, locale: 'zh-CN', result: { ...available, ...patch } });
    expect(view.kind).toBe('update');
    if (view.kind !== 'update') return;
    expect('key' in view.title && view.title.key).toBe(titleKey);
    if (patch.releaseNotes) expect(view.body).toEqual({ text: '更快' });
    else expect(view.body).toEqual(body);
    expect(view.skipVersion).toBe(skip);
  });
});
