import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell } from '@/testing/fakeShell';
import { forgetSearchCredentialsForTests } from './searchCredentials';
import {
  effective_search_settings,
  get_search_settings,
  LEGACY_SEARCH_SETTINGS_KEY,
  migrateSearchProfile,
  read_search_settings_file,
  reset_search_settings,
  resolve_search_depth,
  save_search_settings,
  SEARCH_SETTINGS_KEY,
  subscribe_search_settings,
  notifySearchSettingsChanged,
} from './searchSettings';

const desktop = { isDesktop: true, isNativeMobile: false, localInference: false };
const desktopLocal = { ...desktop, localInference: true };
const hostedWeb = { isDesktop: false, isNativeMobile: false, localInference: false };

function storeV1(record: Record<string, unknown>) {
  window.localStorage.setItem(
    LEGACY_SEARCH_SETTINGS_KEY,
    JSON.stringify({ version: 1, ...record }),
  );
}

afterEach(() => {
  notifySearchSettingsChanged();
  forgetSearchCredentialsForTests();
});

describe('legacy record split', () => {
  it.each([
    ['server', { mode: 'server' }, 'client', 'server'],
    ['off', { mode: 'off' }, 'off', 'server'],
    ['client', { mode: 'client' }, 'client', 'client'],
    ['enabled false', { mode: 'client', enabled: false }, 'off', 'server'],
  ])('%s', (_name, record, local, remote) => {
    storeV1(record);
    const file = read_search_settings_file();
    expect([file.local.mode, file.remote.mode]).toEqual([local, remote]);
    const written = JSON.parse(window.localStorage.getItem(SEARCH_SETTINGS_KEY)!);
    expect(written.version).toBe(2);
    expect(written.local.mode).toBe(local);
  });
});

describe('profile migration', () => {
  it.each([
    ['cacheTtlMs 30000', { cacheTtlMs: 30000 }, 'cacheTtlMinutes', 0.5],
    ['cacheTtlMs 1000', { cacheTtlMs: 1000 }, 'cacheTtlMinutes', 0.25],
    ['cacheTtlMinutes kept', { cacheTtlMinutes: 7, cacheTtlMs: 1000 }, 'cacheTtlMinutes', 7],
    ['bias clamped', { decideHeuristicBias: 1.7 }, 'decideHeuristicBias', 1],
    ['bias not a number', { decideHeuristicBias: 'x' }, 'decideHeuristicBias', 0.45],
    ['rewrite reset', { rewriteStrategy: 'chat_api' }, 'rewriteStrategy', 'heuristic_multi'],
    ['tiny model reset', { decideUseTinyModel: true }, 'decideUseTinyModel', false],
    ['rewrite model reset', { rewriteModel: 'x' }, 'rewriteModel', 'llama3.2:1b'],
    [
      'observability emptied',
      { observabilityLangFuseSecretKey: 's' },
      'observabilityLangFuseSecretKey',
      '',
    ],
    [
      'depth from experienceMode',
      { experienceMode: 'research', mode: 'client' },
      'searchExperienceDefault',
      'research',
    ],
    ['unknown depth', { searchExperienceDefault: 'fast' }, 'searchExperienceDefault', 'expert'],
    [
      'research with mode off',
      { searchExperienceDefault: 'research', mode: 'off' },
      'searchExperienceDefault',
      'expert',
    ],
    ['consent normalised', { searchRawPromptConsent: 'yes' }, 'searchRawPromptConsent', 'ask'],
    ['consent kept', { searchRawPromptConsent: 'deny' }, 'searchRawPromptConsent', 'deny'],
    ['method other', { clientSearchHttpMethod: 'PUT' }, 'clientSearchHttpMethod', 'POST'],
    ['mode unknown', { mode: 'auto' }, 'mode', 'off'],
  ])('%s', (_name, stored, field, expected) => {
    const migrated = migrateSearchProfile(stored, 'local') as unknown as Record<string, unknown>;
    expect(migrated[field]).toBe(expected);
  });

  it('drops retired keys', () => {
    const migrated = migrateSearchProfile(
      { huggingfaceApiKey: 'k', piiRedactionEnabled: false },
      'local',
    );
    expect(migrated).not.toHaveProperty('huggingfaceApiKey');
    expect(migrated).not.toHaveProperty('piiRedactionEnabled');
    expect(migrated.version).toBe(1);
  });
});

describe('effective settings and saving', () => {
  it('hosted web keeps mode server even when off is stored', () => {
    window.localStorage.setItem(
      SEARCH_SETTINGS_KEY,
      JSON.stringify({ version: 2, remote: { mode: 'off', searchExperienceDefault: 'research' } }),
    );
    expect(effective_search_settings(hostedWeb).mode).toBe('server');
    expect(save_search_settings({ mode: 'off' }, hostedWeb).mode).toBe('server');
  });

  it('desktop without anything stored: remote server, local off, depth expert', () => {
    expect(effective_search_settings(desktop)).toMatchObject({
      mode: 'server',
      searchExperienceDefault: 'expert',
    });
    expect(effective_search_settings(desktopLocal).mode).toBe('off');
  });

  it('saves into the platform profile, notifies, and resets', () => {
    let calls = 0;
    const stop = subscribe_search_settings(() => (calls += 1));
    save_search_settings({ mode: 'client', clientSearchUrl: 'http://127.0.0.1:9/s' }, desktopLocal);
    expect(get_search_settings('local').clientSearchUrl).toBe('http://127.0.0.1:9/s');
    expect(get_search_settings('remote').clientSearchUrl).toBe('');
    expect(calls).toBeGreaterThan(0);
    stop();
    expect(reset_search_settings(desktopLocal).clientSearchUrl).toBe('');
  });

  it('on the desktop keeps credentials in the host store, takes over plain ones, reads them back', async () => {
    const records = new Map<string, string>();
    const shell = installFakeShell({
      search_credentials_set: ({ profile, value }) =>
        void records.set(String(profile), String(value)),
      search_credentials_get: ({ profile }) => records.get(String(profile)) ?? null,
    });
    window.localStorage.setItem(
      SEARCH_SETTINGS_KEY,
      JSON.stringify({
        version: 2,
        remote: { mode: 'server', serverOrchestratorAuthHeader: 'Bearer old' },
      }),
    );
    expect(get_search_settings('remote').serverOrchestratorAuthHeader).toBe('Bearer old');
    expect(window.localStorage.getItem(SEARCH_SETTINGS_KEY)).not.toContain('Bearer old');
    save_search_settings({ clientSearchApiKey: 'desk-key' }, desktop);
    expect(window.localStorage.getItem(SEARCH_SETTINGS_KEY)).not.toContain('desk-key');
    await Promise.resolve();
    expect(JSON.parse(records.get('remote')!)).toMatchObject({
      clientSearchApiKey: 'desk-key',
      serverOrchestratorAuthHeader: 'Bearer old',
    });
    expect(shell.calls.some((c) => c.cmd === 'search_credentials_set')).toBe(true);
    forgetSearchCredentialsForTests();
    const { loadSearchCredentials } = await import('./searchSettings');
    await loadSearchCredentials();
    expect(get_search_settings('remote').clientSearchApiKey).toBe('desk-key');
  });

  it('keeps credentials in the file only where no protected store exists', () => {
    save_search_settings({ clientSearchApiKey: 'web-key' }, hostedWeb);
    expect(window.localStorage.getItem(SEARCH_SETTINGS_KEY)).toContain('web-key');
  });
});

describe('resolve_search_depth', () => {
  it.each([
    ['research', 'expert', true, 'research'],
    ['research', 'expert', false, 'expert'],
    ['expert', 'research', true, 'expert'],
    ['fast', 'research', true, 'expert'],
    [null, 'research', true, 'research'],
    [null, 'research', false, 'expert'],
    [null, 'expert', true, 'expert'],
  ])('pin %s default %s allowed %s -> %s', (pin, def, allowed, expected) => {
    expect(
      resolve_search_depth({
        threadPinned: pin,
        defaultForNewThreads: def,
        researchSearchAllowed: allowed,
      }),
    ).toBe(expected);
  });
});
