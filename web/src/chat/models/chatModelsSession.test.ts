import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChatUnauthorizedError, reconfirmSessionDetailed } from '@/auth/session';
import { getStoredRegionalApiBaseUrl, setStoredAccessToken } from '@/auth/tokenStorage';
import { overrideBuildSettingsForTests } from '@/gateway/buildSettings';
import { installFakeShell } from '@/testing/fakeShell';
import {
  signInTestUser,
  startDevServerProcess,
  type DevServerProcess,
} from '@/trust/devServerProcess';
import type { LocalModelList } from '../local/localChat';
import { ChatModels, SESSION_EXPIRED_TEXT, type ChatModelsSession } from './chatModels';
import {
  CHAT_MODE_KEY,
  readStoredChatMode,
  TASK_MODEL_KEY,
  type ChatMode,
} from './storedModelChoice';

const LOCAL_BASE = 'http://127.0.0.1:11434';

function session(input: {
  signedIn: boolean;
  refreshMe?: () => Promise<boolean>;
}): ChatModelsSession & { logout: ReturnType<typeof vi.fn>; refreshMe: ReturnType<typeof vi.fn> } {
  return {
    signedIn: input.signedIn,
    user: input.signedIn ? { region: 'eu', apiBaseUrl: 'https://eu.gateway.example' } : null,
    refreshMe: vi.fn(input.refreshMe ?? (() => Promise.resolve(true))),
    logout: vi.fn(() => Promise.resolve()),
  };
}

function holder(input: {
  mode: ChatMode;
  session?: ChatModelsSession | null;
  hasRegionalBase?: boolean;
  listModels?: (base: string) => Promise<LocalModelList>;
  taskModel?: string;
}) {
  const adopted: [string | undefined, string | undefined][] = [];
  const models = new ChatModels({
    config: () => ({ taskModel: input.taskModel }),
    locale: () => 'en',
    discover: () =>
      Promise.resolve([{ endpointId: 'configured', label: 'Local', baseUrl: LOCAL_BASE }]),
    listModels:
      input.listModels ??
      (() =>
        Promise.resolve({
          models: ['llava:13b', 'qwen3:8b', 'qwen3guard-gen:0.6b', 'nomic-embedding-text'],
          modelProvider: 'ollama',
          modelCatalog: [],
        })),
    buildCatalog: () => Promise.resolve([]),
    session: () => input.session ?? null,
    hasRegionalBase: () => input.hasRegionalBase ?? false,
    adoptUserRegion: (region, base) => adopted.push([region, base]),
  });
  return { models, adopted };
}

async function inMode(models: ChatModels, mode: ChatMode): Promise<void> {
  models.setEngines([{ engineId: 'e1', models: ['m1', 'google/gemma-4-E4B-it'] }]);
  if (mode === 'local') {
    models.setMode('local');
    await models.refreshLocalEndpoints();
  } else {
    await models.refreshChatModels();
  }
}

afterEach(() => vi.restoreAllMocks());

describe('the sign-in step of the model refresh', () => {
  const EU = ['eu', 'https://eu.gateway.example'];
  it.each([
    // name, mode, signed in, regional base stored, session refresh, asked, signed out, base kept
    ['signed out: nothing asked', 'local', false, false, true, false, false, null],
    ['signed in with a base: the account base kept', 'local', true, true, true, false, false, EU],
    ['signed in without a base: confirmed first', 'local', true, false, true, true, false, EU],
    ['confirmation refused: signed out', 'local', true, false, false, true, true, null],
    ['confirmation failed: signed out', 'local', true, false, 'throws', true, true, null],
    ['confidential, refused: signed out', 'confidential', true, false, false, true, true, null],
    ['confidential, with a base', 'confidential', true, true, true, false, false, EU],
  ] as const)('%s', async (_name, mode, signedIn, hasBase, refresh, asked, out, kept) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const user = session({
      signedIn,
      refreshMe: () =>
        refresh === 'throws' ? Promise.reject(new Error('offline')) : Promise.resolve(refresh),
    });
    const { models, adopted } = holder({ mode, session: user, hasRegionalBase: hasBase });
    await inMode(models, mode);
    expect(user.refreshMe).toHaveBeenCalledTimes(asked ? 1 : 0);
    expect(user.logout).toHaveBeenCalledTimes(out ? 1 : 0);
    expect(adopted.at(-1) ?? null).toEqual(kept);
    if (out) {
      expect(models.state).toMatchObject({
        models: [],
        engines: [],
        modelProvider: 'local',
        chosenModel: null,
        error: SESSION_EXPIRED_TEXT,
      });
      expect(models.options()).toEqual([]);
      expect(console.warn).toHaveBeenCalledWith('refreshChatModels auth cleared');
    } else {
      expect(models.state.error).toBeNull();
      expect(models.options().length).toBeGreaterThan(0);
    }
  });

  it('a refused gateway session while listing signs out; a local server refusing is only an error', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const user = session({ signedIn: true });
    const refused = holder({
      mode: 'local',
      session: user,
      hasRegionalBase: true,
      listModels: () => Promise.reject(new ChatUnauthorizedError()),
    }).models;
    await inMode(refused, 'local');
    expect(user.logout).toHaveBeenCalled();
    expect(refused.state.error).toBe(SESSION_EXPIRED_TEXT);

    const other = session({ signedIn: true });
    const local = holder({
      mode: 'local',
      session: other,
      hasRegionalBase: true,
      listModels: () => Promise.reject(new Error('GET /v1/models: 401 Unauthorized')),
    }).models;
    await inMode(local, 'local');
    expect(other.logout).not.toHaveBeenCalled();
    expect(local.state).toMatchObject({
      models: [],
      modelProvider: 'local',
      chosenModel: null,
      error: 'GET /v1/models: 401 Unauthorized',
    });
    expect(console.warn).toHaveBeenCalledWith('refreshChatModels failed', expect.any(Error));
  });
});

describe('the task model of each mode', () => {
  const DEFAULT = 'google/gemma-4-E4B-it';
  it.each([
    // name, mode, stored choices, gateway task model, local listing, task model, picker options
    ['confidential, automatic', 'confidential', {}, undefined, null, DEFAULT, ['m1', DEFAULT]],
    ['confidential, chosen', 'confidential', { confidential: 'm1' }, undefined, null, 'm1', null],
    [
      'confidential, chosen but gone',
      'confidential',
      { confidential: 'x' },
      't1',
      null,
      't1',
      null,
    ],
    ['local, automatic: the chat model', 'local', {}, undefined, null, 'llava:13b', null],
    ['local, chosen', 'local', { local: 'qwen3:8b' }, undefined, null, 'qwen3:8b', null],
    ['local, chosen but gone', 'local', { local: 'gone:1b' }, undefined, null, 'llava:13b', null],
    [
      "local, automatic: the gateway's task model when the server has it",
      'local',
      {},
      'gemma4:e4b',
      ['qwen3:8b', 'gemma4:e4b', 'qwen3guard-gen:0.6b'],
      'gemma4:e4b',
      ['qwen3:8b', 'gemma4:e4b'],
    ],
  ] as const)('%s', async (_name, mode, stored, gatewayTask, listing, expected, options) => {
    localStorage.setItem(TASK_MODEL_KEY, JSON.stringify(stored));
    const { models } = holder({
      mode,
      taskModel: gatewayTask,
      listModels: listing
        ? () => Promise.resolve({ models: [...listing], modelProvider: 'ollama', modelCatalog: [] })
        : undefined,
    });
    await inMode(models, mode);
    expect(models.effectiveTaskModel()).toBe(expected);
    if (options) expect(models.taskOptions().map((o) => o.model)).toEqual(options);
    // The task model never shows up among the chat models.
    if (gatewayTask && mode === 'local') expect(models.state.models).not.toContain(gatewayTask);
  });

  it('the picker stores the choice per mode and a blank choice goes back to automatic', async () => {
    const { models } = holder({ mode: 'confidential' });
    await inMode(models, 'confidential');
    models.selectTaskModel('m1');
    expect(models.taskChosenValue()).toBe('m1');
    models.setMode('local');
    await models.refreshLocalEndpoints();
    expect(models.taskChosenValue()).toBe('');
    models.selectTaskModel('qwen3:8b');
    expect(JSON.parse(localStorage.getItem(TASK_MODEL_KEY)!)).toEqual({
      confidential: 'm1',
      local: 'qwen3:8b',
    });
    models.setMode('confidential');
    expect(models.effectiveTaskModel()).toBe('m1');
    models.selectTaskModel('  ');
    expect(models.taskChosenValue()).toBe('');
    expect(JSON.parse(localStorage.getItem(TASK_MODEL_KEY)!)).toEqual({ local: 'qwen3:8b' });
  });
});

describe('the stored mode', () => {
  it.each([
    [null, 'confidential'],
    ['local', 'local'],
    [' local ', 'local'],
    ['confidential', 'confidential'],
    ['LOCAL', 'confidential'],
    ['{"mode":"local"}', 'confidential'],
  ])('%j reads as %s', (stored, mode) => {
    if (stored !== null) localStorage.setItem(CHAT_MODE_KEY, stored);
    expect(readStoredChatMode()).toBe(mode);
  });
});

describe('the sign-in step against the development gateway', () => {
  let server: DevServerProcess;
  beforeAll(async () => {
    server = await startDevServerProcess();
    overrideBuildSettingsForTests({ apiBase: server.url });
  }, 60_000);
  afterAll(async () => {
    overrideBuildSettingsForTests(null);
    await server.close();
  });

  const gatewaySession = (logout: () => Promise<void>): ChatModelsSession => ({
    signedIn: true,
    user: { region: 'global' },
    refreshMe: async () => (await reconfirmSessionDetailed()).kind === 'user',
    logout,
  });

  // The desktop keeps the gateway's tokens itself (the hosted web build uses cookies).
  beforeEach(() => {
    const kept = new Map<string, string>();
    installFakeShell({
      auth_get_access_token: () => kept.get('access') ?? null,
      auth_set_access_token: (a) => void kept.set('access', String(a.token)),
      auth_get_refresh_token: () => null,
      auth_set_refresh_token: () => undefined,
    });
  });

  it('a valid session without a stored base is confirmed and the base stored', async () => {
    await setStoredAccessToken(await signInTestUser(server.url));
    const logout = vi.fn(() => Promise.resolve());
    const models = new ChatModels({
      config: () => null,
      locale: () => 'en',
      session: () => gatewaySession(logout),
    });
    expect(getStoredRegionalApiBaseUrl()).toBeNull();
    await models.refreshChatModels();
    expect(logout).not.toHaveBeenCalled();
    expect(models.state.error).toBeNull();
    expect(getStoredRegionalApiBaseUrl()).toBe(server.url);
  });

  it('a session the gateway refuses is signed out with the session text', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await setStoredAccessToken('not-a-token');
    const logout = vi.fn(() => Promise.resolve());
    const models = new ChatModels({
      config: () => null,
      locale: () => 'en',
      session: () => gatewaySession(logout),
    });
    await models.refreshChatModels();
    expect(logout).toHaveBeenCalledOnce();
    expect(models.state.error).toBe(SESSION_EXPIRED_TEXT);
    expect(getStoredRegionalApiBaseUrl()).toBeNull();
  });
});
