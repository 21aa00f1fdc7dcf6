import { afterEach, describe, expect, it, vi } from 'vitest';
import { API_BASE_KEY, resetTokenMemoryForTests, setStoredAccessToken } from '@/auth/tokenStorage';
import { installFakeShell } from '@/testing/fakeShell';
import {
  adoptRegionalApiBase,
  apiUrl,
  isPrivateNetworkHost,
  resolveApiBase,
  toOpenAiV1Base,
} from './apiBase';
import {
  AuthRequestError,
  authErrorKeys,
  formatAuthError,
  normalizeAuthErrorCode,
} from './authErrors';
import { overrideBuildSettingsForTests } from './buildSettings';
import { clientVersionRequestHeaders } from './clientVersion';
import {
  composeClientVersion,
  platformVersionFromCode,
  versionCodeFor,
} from './clientVersionNumbers';
import { describeRequestFailure } from './requestFailure';
import { CHAT_API_BASE_URL_KEY } from '@/settings/chatApiAddress';
import { fetchServerConfig, parseServerConfig, skillCatalogueEnabled } from './serverConfig';
import { readAuthResponse, signInFetch } from './signInFetch';

afterEach(() => {
  overrideBuildSettingsForTests(null);
  resetTokenMemoryForTests();
  vi.unstubAllGlobals();
});

describe('version arithmetic', () => {
  it('composes version codes and client versions from a train and a revision', () => {
    expect(versionCodeFor('0.29.0', 2)).toBe(29000002);
    expect(versionCodeFor('v1.2.3-beta', 999)).toBe(1002003999);
    expect(composeClientVersion('0.29.0', 2)).toBe('0.29.2');
    expect(platformVersionFromCode(29000002)).toBe('0.29.0');
    expect(platformVersionFromCode(-1)).toBeNull();
  });

  it.each([
    { call: () => versionCodeFor('0.29.0', 1000), text: 'clientRevision must be 0–999, got 1000' },
    { call: () => versionCodeFor('zero', 1), text: 'Invalid platform version: zero' },
    {
      call: () => composeClientVersion('0.29.1', 2),
      text: 'gateway train must end in .0 (got 0.29.1)',
    },
    { call: () => composeClientVersion('x', 2), text: 'Invalid gateway train: x' },
  ])('refuses: $text', ({ call, text }) => {
    expect(call).toThrow(text);
  });
});

describe('client version headers', () => {
  it.each([
    {
      name: 'desktop build',
      desktop: true,
      settings: {},
      headers: {
        'X-Quorvel-Gateway-Version': '0.29.0',
        'X-Quorvel-Platform-Version': '0.29.0',
        'X-Quorvel-Client-Version': '0.29.2',
        'X-Quorvel-Client-Build': '29000002',
        'X-Quorvel-Client-Revision': '2',
        'X-Quorvel-Client': 'quorvel-desktop',
      },
    },
    {
      name: 'revision 0 and no version code, in a browser',
      desktop: false,
      settings: { clientRevision: '0', versionCode: '', appBuild: 'nightly' },
      headers: {
        'X-Quorvel-Gateway-Version': '0.29.0',
        'X-Quorvel-Platform-Version': '0.29.0',
        'X-Quorvel-Client-Version': '0.29.2',
        'X-Quorvel-Client-Build': 'nightly',
      },
    },
  ])('$name', ({ desktop, settings, headers }) => {
    if (desktop) installFakeShell();
    overrideBuildSettingsForTests(settings);
    const sent = clientVersionRequestHeaders();
    expect(sent).toEqual(headers);
    expect(Object.keys(sent)).toEqual(Object.keys(headers));
  });
});

describe('isPrivateNetworkHost', () => {
  it.each([
    ['localhost', true],
    ['api.localhost', true],
    ['printer.local', true],
    ['0.0.0.0', true],
    ['10.1.2.3', true],
    ['127.0.0.1', true],
    ['169.254.1.1', true],
    ['172.16.0.1', true],
    ['172.31.255.255', true],
    ['172.32.0.1', false],
    ['192.168.1.20', true],
    ['192.169.1.20', false],
    ['10.0.0.256', false],
    ['8.8.8.8', false],
    ['[::1]', true],
    ['::', true],
    ['fe80::1%eth0', true],
    ['fd12::1', true],
    ['2001:db8::1', false],
    ['gateway.example.com', false],
    ['', false],
  ])('%s → %s', (host, expected) => {
    expect(isPrivateNetworkHost(host)).toBe(expected);
  });
});

describe('resolveApiBase on the desktop', () => {
  it.each([
    {
      name: 'a private stored base loses against a public https built-in base',
      builtIn: 'https://gateway.example.com',
      stored: 'http://192.168.1.5:8787',
      expected: 'https://gateway.example.com',
    },
    {
      name: 'a public https stored base is used unchanged',
      builtIn: 'https://gateway.example.com',
      stored: 'https://eu.gateway.example.com',
      expected: 'https://eu.gateway.example.com',
    },
    {
      name: 'a stored base ending in /v1/ is held without it',
      builtIn: 'https://gateway.example.com',
      stored: 'https://eu.gateway.example.com/v1/',
      expected: 'https://eu.gateway.example.com',
    },
    {
      name: 'a loopback stored base wins over a plain-http built-in base',
      builtIn: 'http://127.0.0.1:8787',
      stored: 'http://127.0.0.1:40123',
      expected: 'http://127.0.0.1:40123',
    },
    {
      name: 'nothing stored',
      builtIn: 'https://gateway.example.com/',
      stored: null,
      expected: 'https://gateway.example.com',
    },
    { name: 'nothing at all', builtIn: '', stored: null, expected: '' },
  ])('$name', ({ builtIn, stored, expected }) => {
    installFakeShell();
    overrideBuildSettingsForTests({ apiBase: builtIn });
    if (stored) window.localStorage.setItem(API_BASE_KEY, stored);
    expect(resolveApiBase()).toBe(expected);
  });

  it('apiUrl joins paths with or without their slash; an empty base gives the path', () => {
    installFakeShell();
    overrideBuildSettingsForTests({ apiBase: 'https://gateway.example.com' });
    expect(apiUrl('api/config')).toBe('https://gateway.example.com/api/config');
    expect(apiUrl('/api/config')).toBe('https://gateway.example.com/api/config');
    overrideBuildSettingsForTests({ apiBase: '' });
    expect(apiUrl('api/config')).toBe('/api/config');
    expect(toOpenAiV1Base('https://g.example.com/')).toBe('https://g.example.com/v1');
    expect(toOpenAiV1Base('https://g.example.com/v1')).toBe('https://g.example.com/v1');
  });
});

describe('adopting a base from a gateway answer', () => {
  it.each([
    ['https://eu.gateway.example.com', true],
    ['http://127.0.0.1:9000', true],
    ['http://localhost:9000/v1', true],
    ['http://[::1]:9000', true],
    ['http://gateway.example.com', false],
    ['http://192.168.1.5:8787', false],
    ['ftp://gateway.example.com', false],
    ['not a url', false],
  ])('%s → %s', (url, adopted) => {
    window.localStorage.setItem(API_BASE_KEY, 'https://kept.example.com');
    expect(adoptRegionalApiBase(url)).toBe(adopted);
    const stored = window.localStorage.getItem(API_BASE_KEY);
    if (adopted) expect(stored).not.toBe('https://kept.example.com');
    else expect(stored).toBe('https://kept.example.com');
  });
});

function response(status: number, body: string): Response {
  return new Response(status === 204 ? null : body, { status });
}

describe('readAuthResponse', () => {
  it.each([
    {
      name: 'register_failed with a message carries the message as code and server message',
      status: 400,
      body: '{"error":"register_failed","message":"Name is reserved"}',
      code: 'Name is reserved',
      serverMessage: 'Name is reserved',
    },
    {
      name: 'register_failed alone',
      status: 400,
      body: '{"error":"register_failed"}',
      code: 'register_failed',
    },
    {
      name: 'an error object with a code',
      status: 401,
      body: '{"error":{"code":"session_invalid","message":"gone"}}',
      code: 'session_invalid',
      serverMessage: 'gone',
    },
    { name: 'an empty 500', status: 500, body: '', code: 'HTTP 500' },
    {
      name: 'a message only',
      status: 403,
      body: '{"message":"  banned  "}',
      code: 'banned',
      serverMessage: 'banned',
    },
    {
      name: 'a user id travels with verification_required',
      status: 403,
      body: '{"error":"verification_required","userId":"u-1"}',
      code: 'verification_required',
      userId: 'u-1',
    },
  ])('$name', async ({ status, body, code, serverMessage, userId }) => {
    const error = await readAuthResponse(response(status, body)).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AuthRequestError);
    const failure = error as AuthRequestError;
    expect(failure.message).toBe(code);
    expect(failure.status).toBe(status);
    expect(failure.serverMessage).toBe(serverMessage);
    expect(failure.userId).toBe(userId);
  });

  it('fails on an empty 2xx body and on a proxy page, and returns parsed JSON', async () => {
    await expect(readAuthResponse(response(200, ''))).rejects.toThrow('HTTP 200: empty response');
    const page = `<html>${'x'.repeat(300)}</html>`;
    await expect(readAuthResponse(response(502, page))).rejects.toThrow(page.slice(0, 200));
    await expect(readAuthResponse(response(200, '{"ok":true}'))).resolves.toEqual({ ok: true });
  });
});

describe('normalizeAuthErrorCode', () => {
  it.each([
    ['invalid_password: must be at least 8 characters', 'password_too_short'],
    ['invalid_password: too long', 'password_too_long'],
    ['invalid_password: nope', 'password_invalid'],
    ['hibp_unavailable: later', 'hibp_unavailable'],
    ['The operation was aborted', 'webauthn_cancelled'],
    ['user cancelled the sheet', 'webauthn_cancelled'],
    ['webauthn_macos_unavailable', 'webauthn_ios_unavailable'],
    ['The request is not allowed by the user agent', 'webauthn_not_allowed'],
    ['NotAllowedError: denied', 'webauthn_not_allowed'],
    ['Connection terminated unexpectedly', 'service_unavailable'],
    ['gateway_timeout', 'service_unavailable'],
    ['captcha_failed: token reused', 'captcha_failed'],
    ['  Invalid_Credentials  ', 'invalid_credentials'],
    ['cancellation_policy', 'cancellation_policy'],
  ])('%s → %s', (text, code) => {
    expect(normalizeAuthErrorCode(text)).toBe(code);
  });

  it('maps every one of the 32 codes to a key, and passes unknown texts through', () => {
    expect(Object.keys(authErrorKeys)).toHaveLength(32);
    const translate = (key: string) => `T:${key}`;
    for (const [code, key] of Object.entries(authErrorKeys)) {
      expect(formatAuthError(code, translate)).toBe(`T:${key}`);
    }
    expect(formatAuthError('Some server text', translate, 'fallback')).toBe('Some server text');
    expect(formatAuthError('action_failed', translate, 'fallback')).toBe('fallback');
    expect(formatAuthError('  ', translate)).toBe('');
  });
});

describe('describeRequestFailure', () => {
  const abort = Object.assign(new Error('aborted'), { name: 'AbortError' });
  it.each([
    { error: abort, text: 'Sign-in was cancelled.' },
    {
      error: new Error('Proxy: could not reach the server'),
      text: 'Sign-in could not reach the server',
    },
    { error: new Error("couldn't connect to host"), text: "Sign-in couldn't connect to host" },
    {
      error: new TypeError('Failed to fetch'),
      text: "Sign-in couldn't connect. Check your internet connection and try again. A VPN, firewall, or work network may be blocking access.",
    },
    {
      error: new Error('The certificate for this server is invalid'),
      text: 'Sign-in failed because of an SSL/TLS certificate problem: The certificate for this server is invalid',
    },
    {
      error: new Error('Preflight response is not successful'),
      startsWith: 'Sign-in was blocked by browser security (CORS).',
    },
    {
      error: new Error('empty assistant stream (cors)'),
      text: 'Sign-in failed: empty assistant stream (cors)',
    },
    { error: new Error('  '), text: 'Sign-in failed: Unknown error' },
  ])('$error.message', ({ error, text, startsWith }) => {
    const out = describeRequestFailure('Sign-in', error);
    if (text) expect(out).toBe(text);
    else expect(out.startsWith(startsWith ?? '')).toBe(true);
  });
});

describe('signInFetch', () => {
  it('adds version, origin, bearer and CSRF headers, and describes an unreachable gateway', async () => {
    let hostToken: unknown = null;
    installFakeShell({
      auth_get_access_token: () => hostToken,
      auth_set_access_token: (args) => {
        hostToken = args.token;
        return null;
      },
    });
    overrideBuildSettingsForTests({ apiBase: 'http://127.0.0.1:1' });
    await setStoredAccessToken('tok');
    window.sessionStorage.setItem('quorvel.auth.csrf', 'c1');
    const seen: RequestInit[] = [];
    vi.stubGlobal('fetch', (_url: string, init: RequestInit) => {
      seen.push(init);
      return Promise.resolve(new Response('{}'));
    });
    await signInFetch('http://127.0.0.1:1/api/auth/sessions', {
      method: 'post',
      headers: { 'X-Quorvel-Client': 'spoof' },
    });
    await signInFetch('http://127.0.0.1:1/api/auth/me');
    const [post, get] = seen.map((init) => init.headers as Record<string, string>);
    expect(post).toMatchObject({
      Authorization: 'Bearer tok',
      'X-CSRF-Token': 'c1',
      'X-Quorvel-Client': 'quorvel-desktop',
    });
    expect(seen[0]?.credentials).toBe('include');
    expect(get?.['X-CSRF-Token']).toBeUndefined();
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('Failed to fetch')));
    await expect(signInFetch('http://127.0.0.1:1/api/auth/me')).rejects.toThrow(
      /^Sign-in couldn't connect\. .* If this keeps happening, open http:\/\/127\.0\.0\.1:1 in a browser/,
    );
  });
});

describe('server configuration', () => {
  it.each([
    { name: 'only a task model', body: { taskModel: 'm-1' }, ttl: 7, model: 'm-1' },
    { name: 'error only', body: { error: 'x' }, ttl: 7, model: 'google/gemma-4-E4B-it' },
    { name: 'an array', body: [1], ttl: 7, model: 'google/gemma-4-E4B-it' },
    {
      name: 'fractional days',
      body: { chatHistoryTtlDays: 2.9 },
      ttl: 2,
      model: 'google/gemma-4-E4B-it',
    },
    { name: 'zero days', body: { chatHistoryTtlDays: 0 }, ttl: 7, model: 'google/gemma-4-E4B-it' },
  ])('$name', async ({ body, ttl, model }) => {
    vi.stubGlobal('fetch', () => Promise.resolve(new Response(JSON.stringify(body))));
    const config = await fetchServerConfig();
    expect(config.chatHistoryTtlDays).toBe(ttl);
    expect(config.taskModel).toBe(model);
  });

  it('stores a named task model as the server default, and falls back on a failed fetch', async () => {
    vi.stubGlobal('fetch', () => Promise.resolve(new Response('{"taskModel":"m-2"}')));
    await fetchServerConfig();
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('Failed to fetch')));
    expect((await fetchServerConfig()).taskModel).toBe('m-2');
  });

  it.each([
    [
      'the gateway base',
      'https://gw.example',
      'http://127.0.0.1:11434',
      'https://gw.example/api/config',
    ],
    [
      'no gateway: the chat API base',
      '',
      'http://127.0.0.1:11434/',
      'http://127.0.0.1:11434/api/config',
    ],
    ['neither: the page itself', '', null, '/api/config'],
  ])('asks %s for the configuration', async (_name, apiBase, chatBase, url) => {
    overrideBuildSettingsForTests({ apiBase });
    window.localStorage.clear();
    if (chatBase) window.localStorage.setItem(CHAT_API_BASE_URL_KEY, chatBase);
    const fetched = vi.fn((_url: string) => Promise.resolve(new Response('{}')));
    vi.stubGlobal('fetch', fetched);
    await fetchServerConfig();
    expect(fetched.mock.calls[0]![0]).toBe(url);
  });

  it('reads the skill-catalogue switch', () => {
    expect(
      skillCatalogueEnabled(parseServerConfig({ chatHistoryTtlDays: 7, arbelloEnabled: true })!),
    ).toBe(true);
    expect(
      skillCatalogueEnabled(parseServerConfig({ chatHistoryTtlDays: 7, arbelloEnabled: 'yes' })!),
    ).toBe(false);
    expect(skillCatalogueEnabled(parseServerConfig({ chatHistoryTtlDays: 7 })!)).toBe(false);
  });
});
