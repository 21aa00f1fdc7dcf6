import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { overrideBuildSettingsForTests } from '@/gateway/buildSettings';
import { installFakeShell } from '@/testing/fakeShell';
import { installFakeGateway, json, tokenCommands, tokenExpiringIn } from '@/testing/fakeGateway';
import { useAuth } from './AuthContext';
import { logoutAccount } from './authClient';
import { AuthProvider, SESSION_CHECK_INTERVAL_MS } from './AuthProvider';
import {
  ChatUnauthorizedError,
  ensureFreshAccessToken,
  isUnauthorizedError,
  refreshSessionTokens,
  storeSessionTokens,
  tokenNeedsRefresh,
} from './session';
import { resetTokenMemoryForTests } from './tokenStorage';

/** Generous: this suite runs beside many others. */
const WAIT = { timeout: 15_000 };

afterEach(() => {
  resetTokenMemoryForTests();
  overrideBuildSettingsForTests(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function desktopWithTokens(access?: string, refresh?: string) {
  const tokens = tokenCommands();
  if (access) tokens.store.set('access', access);
  if (refresh) tokens.store.set('refresh', refresh);
  installFakeShell(tokens.handlers);
  overrideBuildSettingsForTests({ apiBase: 'http://127.0.0.1:8787' });
  return tokens.store;
}

describe('tokenNeedsRefresh', () => {
  const now = Date.UTC(2026, 0, 1);
  it.each([
    { name: 'expires in 4 minutes', token: tokenExpiringIn(240, now), needs: true },
    { name: 'expires in 6 minutes', token: tokenExpiringIn(360, now), needs: false },
    { name: 'already expired', token: tokenExpiringIn(-10, now), needs: true },
    { name: 'two parts', token: 'a.b', needs: true },
    { name: 'empty middle', token: 'a..c', needs: true },
    { name: 'not base64 JSON', token: 'a.%%%.c', needs: true },
    { name: 'exp not a number', token: `a.${btoa('{"exp":"soon"}')}.c`, needs: true },
    { name: 'blank', token: '  ', needs: true },
  ])('$name → $needs', ({ token, needs }) => {
    expect(tokenNeedsRefresh(token, 300_000, now)).toBe(needs);
  });
});

describe('token refresh', () => {
  it('sends one refresh for concurrent callers, and both see the new token', async () => {
    const store = desktopWithTokens(tokenExpiringIn(60), 'refresh-1');
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const fresh = tokenExpiringIn(3600);
    const gateway = installFakeGateway({
      'POST /api/auth/refresh': async (request) => {
        expect(request.body).toEqual({ refreshToken: 'refresh-1' });
        expect(request.headers.Authorization).toBeUndefined();
        await gate;
        return json({ accessToken: fresh });
      },
    });
    const first = ensureFreshAccessToken();
    const second = ensureFreshAccessToken();
    await vi.waitFor(() => expect(gateway.count('POST /api/auth/refresh')).toBe(1), WAIT);
    release();
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(gateway.count('POST /api/auth/refresh')).toBe(1);
    expect(store.get('access')).toBe(fresh);
    expect(store.get('refresh')).toBe('refresh-1');
    // the slot is free again: a later call starts a new attempt
    await refreshSessionTokens();
    expect(gateway.count('POST /api/auth/refresh')).toBe(2);
  });

  it('counts a blank access token as failed and changes nothing', async () => {
    const old = tokenExpiringIn(60);
    const store = desktopWithTokens(old, 'refresh-1');
    installFakeGateway({
      'POST /api/auth/refresh': () => json({ accessToken: ' ', refreshToken: 'r2' }),
    });
    expect(await refreshSessionTokens()).toBe(false);
    expect(store.get('access')).toBe(old);
    expect(store.get('refresh')).toBe('refresh-1');
  });

  it('does nothing without a refresh token', async () => {
    desktopWithTokens(tokenExpiringIn(60));
    const gateway = installFakeGateway({});
    expect(await refreshSessionTokens()).toBe(false);
    expect(gateway.requests).toHaveLength(0);
  });
});

describe('isUnauthorizedError', () => {
  it.each([
    [new ChatUnauthorizedError(), true],
    [new Error('HTTP 401: nope'), true],
    [new Error('  HTTP  401'), true],
    [new Error('Unauthorized'), true],
    [new Error('GET /v1/kiv/engines: 401'), true],
    [new Error('request failed with 401, sign in again'), true],
    [new Error('HTTP 4010: odd'), false],
    [new Error('error 401'), false],
    [new Error('HTTP 500: broken'), false],
  ])('%s → %s', (error, expected) => {
    expect(isUnauthorizedError(error)).toBe(expected);
  });
});

function SessionProbe() {
  const auth = useAuth();
  return (
    <div>
      <output data-testid="state">
        {auth.loading ? 'loading' : auth.user ? `user:${auth.user.id}` : 'signed-out'}
      </output>
      <button onClick={() => void auth.logout()}>logout</button>
    </div>
  );
}

const verifiedUser = { id: 'u1', verificationStatus: 'verified' };

describe('AuthProvider start', { timeout: 30_000 }, () => {
  it('with no stored tokens: one config, one me without a bearer, no refresh, signed out', async () => {
    desktopWithTokens();
    const gateway = installFakeGateway({
      'GET /api/auth/config': () => json({ csrfToken: 'c' }),
      'GET /api/auth/me': () => json({ error: 'unauthorized' }, 401),
    });
    render(
      <AuthProvider>
        <SessionProbe />
      </AuthProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('state')).toHaveTextContent('signed-out'), WAIT);
    expect(gateway.requests.map((r) => `${r.method} ${r.path}`)).toEqual([
      'GET /api/auth/config',
      'GET /api/auth/me',
    ]);
    expect(gateway.requests[1]?.headers.Authorization).toBeUndefined();
  });

  it.each([
    { name: 'gateway offline keeps the tokens', me: null, kept: true },
    { name: 'a 5xx keeps the tokens', me: () => json({ error: 'boom' }, 503), kept: true },
    { name: 'a 401 clears them', me: () => json({ error: 'unauthorized' }, 401), kept: false },
  ])('$name', async ({ me, kept }) => {
    const access = tokenExpiringIn(3600);
    const store = desktopWithTokens(access, 'refresh-1');
    const routes: Record<string, () => Response> = {};
    if (me) {
      routes['GET /api/auth/config'] = () => json({});
      routes['GET /api/auth/me'] = me;
      routes['POST /api/auth/refresh'] = () => json({ error: 'invalid_refresh' }, 401);
    }
    installFakeGateway(routes);
    render(
      <AuthProvider>
        <SessionProbe />
      </AuthProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('state')).toHaveTextContent('signed-out'), WAIT);
    expect(store.has('access')).toBe(kept);
    expect(store.has('refresh')).toBe(kept);
  });

  it('keeps a sign-in that completed while the start check was still waiting', async () => {
    const store = desktopWithTokens();
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let firstMe = true;
    installFakeGateway({
      'GET /api/auth/config': () => json({}),
      'GET /api/auth/me': async () => {
        if (firstMe) {
          firstMe = false;
          await gate;
          return json({ error: 'unauthorized' }, 401);
        }
        return json(verifiedUser);
      },
    });
    render(
      <AuthProvider>
        <SessionProbe />
      </AuthProvider>,
    );
    await vi.waitFor(() => expect(firstMe).toBe(false), WAIT);
    await storeSessionTokens(tokenExpiringIn(3600), 'refresh-2');
    release();
    await waitFor(() => expect(screen.getByTestId('state')).toHaveTextContent('signed-out'), WAIT);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(store.get('refresh')).toBe('refresh-2');
    expect(store.has('access')).toBe(true);
  });

  it('restores a stored session and re-checks it every 10 minutes', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    desktopWithTokens(tokenExpiringIn(3600), 'refresh-1');
    const gateway = installFakeGateway({
      'GET /api/auth/config': () => json({}),
      'GET /api/auth/me': () => json(verifiedUser),
      'POST /api/auth/refresh': () => json({ accessToken: tokenExpiringIn(7200) }),
    });
    render(
      <AuthProvider>
        <SessionProbe />
      </AuthProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('state')).toHaveTextContent('user:u1'), WAIT);
    expect(gateway.count('POST /api/auth/refresh')).toBe(0);
    // 58 minutes later the token is within five minutes of its expiry
    await act(async () => {
      vi.setSystemTime(Date.now() + 58 * 60_000 - SESSION_CHECK_INTERVAL_MS);
      await vi.advanceTimersByTimeAsync(SESSION_CHECK_INTERVAL_MS);
    });
    await waitFor(() => expect(gateway.count('POST /api/auth/refresh')).toBe(1), WAIT);
  });
});

describe('signing out', () => {
  it('clears the tokens on this machine even when the gateway cannot be reached', async () => {
    const store = desktopWithTokens(tokenExpiringIn(3600), 'refresh-1');
    installFakeGateway({});
    await expect(logoutAccount()).rejects.toThrow(/^Sign-in couldn't connect/);
    expect(store.size).toBe(0);
  });
});
