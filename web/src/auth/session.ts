// The session rules: storing a sign-in's tokens, the expiry test, the single-flight refresh,
// reconfirming the account, and the bearer token of chat requests.
import {
  adoptRegionalApiBase,
  adoptUserRegion,
  apiUrl,
  usesOpenAiGateway,
} from '@/gateway/apiBase';
import { AuthRequestError } from '@/gateway/authRequestError';
import { clientOriginHeaders, clientVersionRequestHeaders } from '@/gateway/clientVersion';
import { readAuthResponse } from '@/gateway/signInFetch';
import { isGuestBrowsing, isHostedWeb } from '@/shell/platform';
import { fetchMe } from './sessionClient';
import type { AuthUser, TokenAnswer } from './authTypes';
import {
  getStoredAccessToken,
  getStoredRefreshToken,
  hydrateAccessTokenFromSecureStore,
  hydrateRefreshTokenFromSecureStore,
  isHostedSessionActive,
  setHostedSessionActive,
  setStoredAccessToken,
  setStoredRefreshToken,
} from './tokenStorage';

export const REFRESH_MARGIN_MS = 300_000;
export const MISSING_ACCESS_TOKEN_TEXT =
  'Sign-in succeeded but the app did not receive an API access token. Update Quorvel and sign in again.';

export class ChatUnauthorizedError extends Error {
  constructor(
    message = 'Your session has expired or is invalid. Sign in again to continue chatting.',
  ) {
    super(message);
    this.name = 'ChatUnauthorizedError';
  }
}

export async function storeSessionTokens(
  accessToken?: string,
  refreshToken?: string,
): Promise<void> {
  const access = (accessToken ?? '').trim();
  if (!access && !isHostedWeb()) throw new Error(MISSING_ACCESS_TOKEN_TEXT);
  if (access) await setStoredAccessToken(access);
  const refresh = (refreshToken ?? '').trim();
  if (refresh) await setStoredRefreshToken(refresh);
  setHostedSessionActive(true);
}

export function storeSessionAccessToken(accessToken?: string): Promise<void> {
  return storeSessionTokens(accessToken);
}

function jwtPayload(token: string): Record<string, unknown> | null {
  const parts = token.split('.');
  if (parts.length !== 3 || !parts[1]) return null;
  try {
    let base64 = parts[1].replace(/-/g, '+').replace(/_/g, '/');
    while (base64.length % 4) base64 += '=';
    const json: unknown = JSON.parse(atob(base64));
    return typeof json === 'object' && json !== null ? (json as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function tokenNeedsRefresh(
  token: string | null | undefined,
  marginMs = REFRESH_MARGIN_MS,
  nowMs = Date.now(),
): boolean {
  if (!token || !token.trim()) return true;
  const exp = jwtPayload(token.trim())?.exp;
  if (typeof exp !== 'number' || !Number.isFinite(exp)) return true;
  return nowMs + marginMs >= exp * 1_000;
}

export async function refreshAuthSession(refreshToken: string): Promise<TokenAnswer> {
  const response = await fetch(apiUrl('/api/auth/refresh'), {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      ...clientVersionRequestHeaders(),
      ...clientOriginHeaders(),
    },
    credentials: 'include',
    body: JSON.stringify({ refreshToken: refreshToken.trim() }),
  });
  const answer = await readAuthResponse<TokenAnswer>(response);
  if (typeof answer.apiBaseUrl === 'string' && answer.apiBaseUrl.trim())
    adoptRegionalApiBase(answer.apiBaseUrl);
  return answer;
}

let inFlightRefresh: Promise<boolean> | null = null;

async function runRefresh(): Promise<boolean> {
  await hydrateRefreshTokenFromSecureStore();
  const used = getStoredRefreshToken();
  if (!used) return false;
  try {
    const answer = await refreshAuthSession(used);
    const access = typeof answer.accessToken === 'string' ? answer.accessToken.trim() : '';
    if (!access) return false;
    await storeSessionTokens(access, answer.refreshToken || used);
    return true;
  } catch {
    return false;
  }
}

/** Renews the tokens; callers that arrive while a renewal runs share its result. */
export function refreshSessionTokens(): Promise<boolean> {
  if (isHostedWeb()) return Promise.resolve(false);
  if (inFlightRefresh) return inFlightRefresh;
  const attempt = runRefresh().finally(() => {
    inFlightRefresh = null;
  });
  inFlightRefresh = attempt;
  return attempt;
}

export async function ensureFreshAccessToken(marginMs = REFRESH_MARGIN_MS): Promise<boolean> {
  if (isHostedWeb()) return true;
  await hydrateAccessTokenFromSecureStore();
  if (tokenNeedsRefresh(getStoredAccessToken(), marginMs)) return refreshSessionTokens();
  return true;
}

/** True when the failure means the gateway refused the session (as opposed to not answering). */
export function isSessionRejection(error: unknown): boolean {
  return error instanceof AuthRequestError && (error.status === 401 || error.status === 403);
}

function confirmed(user: AuthUser): AuthUser {
  if (user.apiBaseUrl) adoptRegionalApiBase(user.apiBaseUrl);
  setHostedSessionActive(true);
  return user;
}

export type Reconfirmation =
  { kind: 'user'; user: AuthUser } | { kind: 'rejected' } | { kind: 'unreachable'; error: unknown };

/**
 * Confirms the stored session with the gateway. Tells a refused session ("rejected": no token,
 * a 401, or a failed renewal after a refusal) apart from a gateway that could not answer.
 */
export async function reconfirmSessionDetailed(): Promise<Reconfirmation> {
  await hydrateAccessTokenFromSecureStore();
  await ensureFreshAccessToken();
  let firstError: unknown;
  try {
    return { kind: 'user', user: confirmed(await fetchMe()) };
  } catch (error) {
    firstError = error;
  }
  const renewed = await refreshSessionTokens();
  if (!renewed) {
    return isSessionRejection(firstError)
      ? { kind: 'rejected' }
      : { kind: 'unreachable', error: firstError };
  }
  try {
    return { kind: 'user', user: confirmed(await fetchMe()) };
  } catch (error) {
    return isSessionRejection(error) ? { kind: 'rejected' } : { kind: 'unreachable', error };
  }
}

export async function reconfirmSession(): Promise<AuthUser | null> {
  const result = await reconfirmSessionDetailed();
  return result.kind === 'user' ? result.user : null;
}

export async function ensureHostedSession(user: AuthUser | null): Promise<void> {
  if (user) adoptUserRegion(user.region, user.apiBaseUrl);
  await hydrateAccessTokenFromSecureStore();
  await ensureFreshAccessToken();
  const token = getStoredAccessToken();
  if (!user && !token) return;
  if (!isHostedWeb() && !token) return;
  await reconfirmSession();
}

export function chatBearerToken(): string {
  if (!usesOpenAiGateway()) return '';
  const token = getStoredAccessToken();
  if (token) return token;
  if ((isHostedWeb() && isHostedSessionActive()) || isGuestBrowsing()) return '';
  throw new ChatUnauthorizedError('Sign in to send messages through the chat API.');
}

export async function freshChatBearerToken(): Promise<string> {
  await hydrateAccessTokenFromSecureStore();
  await ensureFreshAccessToken();
  return chatBearerToken();
}

export function isUnauthorizedError(error: unknown): boolean {
  if (error instanceof ChatUnauthorizedError) return true;
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  if (/^\s*HTTP\s+401(\s|:|$)/.test(message)) return true;
  if (message.trim().toLowerCase() === 'unauthorized') return true;
  if (/GET \/v1\/kiv\/engines:\s*401\b/.test(message)) return true;
  if (/(^|\D)401(\D|$)/.test(message) && /http|unauthorized|bearer token|sign in/i.test(message))
    return true;
  return false;
}
