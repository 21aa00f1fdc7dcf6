// The session's requests to the gateway's "/api/auth/" paths: the sign-in configuration (and its
// anti-forgery token), the signed-in user and signing out. The other account operations are in
// authClient, which the sign-in and account pages load.
import { adoptRegionalApiBase, apiUrl } from '@/gateway/apiBase';
import { readAuthResponse, signInFetch } from '@/gateway/signInFetch';
import type { AuthConfigAnswer, AuthUser } from './authTypes';
import {
  clearAuthClientStorage,
  clearStoredTokens,
  getStoredAccessToken,
  setStoredCsrfToken,
} from './tokenStorage';

export async function getAuthJson<T>(path: string, headers?: Record<string, string>): Promise<T> {
  const init: RequestInit = { method: 'GET', cache: 'no-store' };
  if (headers) init.headers = headers;
  return readAuthResponse<T>(await signInFetch(apiUrl(path), init));
}

export function adoptingApiBase<T extends { apiBaseUrl?: string }>(answer: T): T {
  if (typeof answer.apiBaseUrl === 'string' && answer.apiBaseUrl.trim())
    adoptRegionalApiBase(answer.apiBaseUrl);
  return answer;
}

export async function fetchAuthConfig(): Promise<AuthConfigAnswer> {
  const answer = await getAuthJson<AuthConfigAnswer>('/api/auth/config');
  if (typeof answer.csrfToken === 'string' && answer.csrfToken.trim())
    setStoredCsrfToken(answer.csrfToken);
  return answer;
}

export async function fetchMe(accessToken?: string): Promise<AuthUser> {
  const token = accessToken ?? getStoredAccessToken();
  const user = await getAuthJson<AuthUser>(
    '/api/auth/me',
    token ? { Authorization: `Bearer ${token}` } : undefined,
  );
  return adoptingApiBase(user);
}

/**
 * Signs out at the gateway. The tokens on this machine are cleared whether or not the gateway
 * answers: a sign-out that could not reach it must still leave no token behind.
 */
export async function logoutAccount(): Promise<void> {
  try {
    const response = await signInFetch(apiUrl('/api/auth/logout'), { method: 'POST' });
    await readAuthResponse(response);
  } finally {
    clearAuthClientStorage();
    await clearStoredTokens();
  }
}
