// The session provider: restores the session at start, keeps the tokens fresh on a 10-minute
// timer while signed in, and offers the account operations to the pages (their client loads on
// the first one; the sign-in pages that call them have loaded it already).
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { adoptRegionalApiBase } from '@/gateway/apiBase';
import {
  clearGuestBrowsingOnHostedWeb,
  isGuestBrowsing,
  isHostedWeb,
  isSignInEnabled,
} from '@/shell/platform';
import { firstUseModule } from '@/kit/firstUseComponent';
import { AuthContext, canUserUseApp, type AuthContextValue } from './AuthContext';
import type { AuthUser } from './authTypes';
import { markPasskeyNudgePending } from './passkeyNudgePending';
import { ensureFreshAccessToken, reconfirmSessionDetailed, storeSessionTokens } from './session';
import { fetchAuthConfig, fetchMe, logoutAccount } from './sessionClient';
import {
  clearAuthClientStorage,
  getStoredAccessToken,
  hydrateAccessTokenFromSecureStore,
  isHostedSessionActive,
  setHostedSessionActive,
} from './tokenStorage';

export const SESSION_CHECK_INTERVAL_MS = 600_000;

const accountClient = firstUseModule(() => import('./authClient'));

function initiallyLoading(): boolean {
  if (isHostedWeb()) return true;
  return Boolean(getStoredAccessToken()) || isHostedSessionActive();
}

export function AuthProvider({
  children,
  initial,
}: {
  children: ReactNode;
  /** Lets tests start from a given session; the start-up check is skipped then. */
  initial?: Partial<AuthContextValue>;
}) {
  const [user, setUser] = useState<AuthUser | null>(initial?.user ?? null);
  const [accessToken, setAccessToken] = useState<string | null>(
    initial ? (initial.accessToken ?? null) : getStoredAccessToken(),
  );
  const [loading, setLoading] = useState<boolean>(
    initial ? (initial.loading ?? false) : initiallyLoading,
  );
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const adoptUser = useCallback((next: AuthUser) => {
    if (next.apiBaseUrl) adoptRegionalApiBase(next.apiBaseUrl);
    setHostedSessionActive(true);
    setUser(next);
    setAccessToken(getStoredAccessToken());
  }, []);

  const signOutLocally = useCallback(() => {
    clearAuthClientStorage();
    setUser(null);
    setAccessToken(null);
  }, []);

  useEffect(() => {
    if (initial) return undefined;
    let live = true;
    clearGuestBrowsingOnHostedWeb();
    if (isGuestBrowsing()) {
      setLoading(false);
      return undefined;
    }
    void (async () => {
      try {
        const startedWith = await hydrateAccessTokenFromSecureStore();
        await fetchAuthConfig().catch(() => undefined);
        const result = await reconfirmSessionDetailed();
        if (!live) return;
        // A sign-in that completed while this check ran is newer than its answer: keep it.
        if (getStoredAccessToken() !== startedWith && result.kind !== 'user') return;
        if (result.kind === 'user') adoptUser(result.user);
        else if (result.kind === 'rejected') signOutLocally();
        else {
          // The gateway did not answer: the stored sign-in stays for the next start.
          setUser(null);
          setAccessToken(null);
        }
      } catch {
        if (live) {
          setUser(null);
          setAccessToken(null);
        }
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [initial, adoptUser, signOutLocally]);

  const refreshMe = useCallback(async () => {
    const result = await reconfirmSessionDetailed();
    if (!mounted.current) return result.kind === 'user';
    if (result.kind === 'user') {
      adoptUser(result.user);
      return true;
    }
    if (result.kind === 'rejected') signOutLocally();
    return false;
  }, [adoptUser, signOutLocally]);

  const userId = user?.id ?? null;
  useEffect(() => {
    if (!userId) return undefined;
    const timer = window.setInterval(() => {
      void ensureFreshAccessToken().then((fresh) => {
        if (!fresh) void refreshMe();
      });
    }, SESSION_CHECK_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [userId, refreshMe]);

  const login = useCallback(async (credentials: Record<string, unknown>) => {
    const answer = await (await accountClient.load()).loginAccount(credentials);
    if (answer.accessToken) markPasskeyNudgePending();
    await storeSessionTokens(answer.accessToken, answer.refreshToken);
    const token = getStoredAccessToken();
    setAccessToken(token);
    const me = await fetchMe(token ?? undefined);
    if (mounted.current) setUser(me);
    return answer;
  }, []);

  const logout = useCallback(async () => {
    try {
      await logoutAccount();
    } catch {
      // signed out on this machine all the same
    } finally {
      if (mounted.current) {
        setUser(null);
        setAccessToken(null);
      }
    }
  }, []);

  const register = useCallback(
    async (record: Record<string, unknown>) => (await accountClient.load()).registerAccount(record),
    [],
  );

  const verify = useCallback(async (userIdToVerify: string, code: string) => {
    const answer = await (await accountClient.load()).verifyAccount(userIdToVerify, code);
    markPasskeyNudgePending();
    await storeSessionTokens(answer.accessToken, answer.refreshToken);
    if (answer.apiBaseUrl) adoptRegionalApiBase(answer.apiBaseUrl);
    const token = getStoredAccessToken();
    setAccessToken(token);
    const me = await fetchMe(token ?? undefined);
    if (mounted.current) setUser(me);
    const result: { apiBaseUrl?: string; verified?: boolean } = {};
    if (answer.apiBaseUrl !== undefined) result.apiBaseUrl = answer.apiBaseUrl;
    if (answer.verified !== undefined) result.verified = answer.verified;
    return result;
  }, []);

  const value = useMemo<AuthContextValue>(
    () => ({
      enabled: isSignInEnabled(),
      required: isSignInEnabled(),
      signedIn: Boolean(user),
      canUseApp: canUserUseApp(user),
      loading,
      accessToken,
      user,
      accountTier: user?.accountTier,
      login,
      logout,
      register,
      verify,
      refreshMe,
      ...initial,
    }),
    [user, loading, accessToken, login, logout, register, verify, refreshMe, initial],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
