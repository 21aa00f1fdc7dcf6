import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, rejectWith } from '@/testing/fakeShell';
import {
  clearAuthClientStorage,
  getStoredAccessToken,
  getStoredRefreshToken,
  getStoredRegionalApiBaseUrl,
  hydrateAccessTokenFromSecureStore,
  isHostedSessionActive,
  mapLoopbackHostForMobile,
  readCsrfTokenFromDocument,
  resetTokenMemoryForTests,
  sanitizeRegionalApiBaseUrl,
  setHostedSessionActive,
  setStoredAccessToken,
  setStoredCsrfToken,
  setStoredRegionalApiBaseUrl,
  setStoredRefreshToken,
} from './tokenStorage';

afterEach(() => {
  resetTokenMemoryForTests();
  document.cookie = 'quorvel_csrf=; expires=Thu, 01 Jan 1970 00:00:00 GMT';
});

describe('desktop tokens', () => {
  it('hydrates from the host and shares one read between concurrent callers', async () => {
    const shell = installFakeShell({ auth_get_access_token: () => ' tok ' });
    const [a, b] = await Promise.all([
      hydrateAccessTokenFromSecureStore(),
      hydrateAccessTokenFromSecureStore(),
    ]);
    expect([a, b]).toEqual(['tok', 'tok']);
    expect(shell.calls.filter((c) => c.cmd === 'auth_get_access_token')).toHaveLength(1);
    expect(getStoredAccessToken()).toBe('tok');
  });

  it.each([
    { name: 'host has none', handler: () => null },
    { name: 'host rejects', handler: rejectWith('io error') },
  ])('falls back to a legacy local copy when the $name', async ({ handler }) => {
    installFakeShell({ auth_get_access_token: handler });
    window.localStorage.setItem('quorvel.auth.accessToken', 'legacy');
    await expect(hydrateAccessTokenFromSecureStore()).resolves.toBe('legacy');
  });

  it('a hydration that finds nothing forgets the in-memory token', async () => {
    installFakeShell({ auth_get_access_token: () => null, auth_set_access_token: () => null });
    await setStoredAccessToken('mem');
    expect(getStoredAccessToken()).toBe('mem');
    await expect(hydrateAccessTokenFromSecureStore()).resolves.toBeNull();
    expect(getStoredAccessToken()).toBeNull();
  });

  it('persists through the host, never in local storage, and clears with the empty text', async () => {
    const shell = installFakeShell({ auth_set_refresh_token: () => null });
    window.localStorage.setItem('quorvel.auth.refreshToken', 'old copy');
    await setStoredRefreshToken('r1');
    await setStoredRefreshToken(null);
    expect(shell.calls).toEqual([
      { cmd: 'auth_set_refresh_token', args: { token: 'r1' } },
      { cmd: 'auth_set_refresh_token', args: { token: '' } },
    ]);
    expect(window.localStorage.getItem('quorvel.auth.refreshToken')).toBeNull();
  });

  it('keeps the new value in memory when the host write fails', async () => {
    installFakeShell({ auth_set_access_token: rejectWith('denied') });
    await setStoredAccessToken('kept');
    expect(getStoredAccessToken()).toBe('kept');
  });
});

describe('hosted web', () => {
  it('holds no token and removes any local copy', async () => {
    window.localStorage.setItem('quorvel.auth.accessToken', 'stale');
    await setStoredAccessToken('x');
    await setStoredRefreshToken('y');
    expect(getStoredAccessToken()).toBeNull();
    expect(getStoredRefreshToken()).toBeNull();
    window.localStorage.setItem('quorvel.auth.accessToken', 'stale');
    await expect(hydrateAccessTokenFromSecureStore()).resolves.toBeNull();
    expect(window.localStorage.getItem('quorvel.auth.accessToken')).toBeNull();
  });
});

describe('sanitizeRegionalApiBaseUrl', () => {
  it.each([
    { text: '  ', out: null },
    { text: 'not a url', out: null },
    { text: 'ftp://x.example', out: null },
    { text: 'https://user:pw@x.example', out: null },
    { text: 'https://eu.example/', out: 'https://eu.example' },
    { text: 'https://eu.example:8443/api/v1/?q=1#f', out: 'https://eu.example:8443/api' },
    { text: 'https://eu.example/v1', out: 'https://eu.example' },
    { text: 'https://eu.example/V1', out: 'https://eu.example/V1' },
    { text: 'http://127.0.0.1:8080//', out: 'http://127.0.0.1:8080' },
  ])('$text → $out', ({ text, out }) => {
    expect(sanitizeRegionalApiBaseUrl(text)).toBe(out);
  });

  it('stores the sanitised base and removes it for an invalid one', () => {
    setStoredRegionalApiBaseUrl('https://eu.example/v1/');
    expect(getStoredRegionalApiBaseUrl()).toBe('https://eu.example');
    setStoredRegionalApiBaseUrl('javascript:alert(1)');
    expect(window.localStorage.getItem('quorvel.auth.apiBaseUrl')).toBeNull();
  });
});

describe('mapLoopbackHostForMobile', () => {
  it.each([
    { platform: null, text: 'http://localhost:8080/', out: 'http://localhost:8080/' },
    { platform: 'android', text: 'http://localhost:8080/', out: 'http://10.0.2.2:8080' },
    { platform: 'ios', text: '127.0.0.1:11434', out: 'http://127.0.0.1:11434' },
    { platform: 'android', text: 'https://gw.example/x/', out: 'https://gw.example/x' },
  ])('$platform: $text → $out', ({ platform, text, out }) => {
    if (platform) window.Capacitor = { isNativePlatform: () => true, getPlatform: () => platform };
    expect(mapLoopbackHostForMobile(text)).toBe(out);
  });
});

describe('session items', () => {
  it('hosted-session flag is true only for "1"', () => {
    setHostedSessionActive(true);
    expect(isHostedSessionActive()).toBe(true);
    window.sessionStorage.setItem('quorvel.auth.hostedSession', 'true');
    expect(isHostedSessionActive()).toBe(false);
    setHostedSessionActive(false);
    expect(window.sessionStorage.getItem('quorvel.auth.hostedSession')).toBeNull();
  });

  it('reads the anti-forgery token from session storage, else the first cookie', () => {
    document.cookie = 'quorvel_csrf=a%20b';
    expect(readCsrfTokenFromDocument()).toBe('a b');
    setStoredCsrfToken('  stored ');
    expect(readCsrfTokenFromDocument()).toBe('stored');
    setStoredCsrfToken('   ');
    expect(window.sessionStorage.getItem('quorvel.auth.csrf')).toBeNull();
  });

  it('clearAuthClientStorage forgets the whole sign-in state', async () => {
    const shell = installFakeShell({
      auth_set_access_token: () => null,
      auth_set_refresh_token: () => null,
    });
    await setStoredAccessToken('a');
    setStoredRegionalApiBaseUrl('https://eu.example');
    setHostedSessionActive(true);
    setStoredCsrfToken('c');
    clearAuthClientStorage();
    await Promise.resolve();
    expect(getStoredAccessToken()).toBeNull();
    expect(getStoredRegionalApiBaseUrl()).toBeNull();
    expect(isHostedSessionActive()).toBe(false);
    expect(window.sessionStorage.getItem('quorvel.auth.csrf')).toBeNull();
    expect(shell.calls.filter((c) => c.args.token === '')).toHaveLength(2);
  });
});
