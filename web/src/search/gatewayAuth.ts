// Credentials of the search and team calls to the gateway: a configured credential (a
// "Bearer …" text in Authorization, anything else in X-Api-Key), else the signed-in session
// (bearer token, CSRF token, cookies on the hosted web).
import { ensureFreshAccessToken } from '@/auth/session';
import {
  getStoredAccessToken,
  hydrateAccessTokenFromSecureStore,
  isHostedSessionActive,
  readCsrfTokenFromDocument,
} from '@/auth/tokenStorage';
import { resolveApiBase, usesHostedApi } from '@/gateway/apiBase';
import { isHostedWeb } from '@/shell/platform';

export interface GatewayAuth {
  headers: Record<string, string>;
  credentials: RequestCredentials;
  /** True when the signed-in session (not a configured credential) is used. */
  sessionAuth: boolean;
}

export function isAbsoluteHttpUrl(url: string): boolean {
  return /^https?:\/\//i.test(url.trim());
}

/** The gateway root + path, or the relative path when the root is not an absolute http(s) URL. */
export function gatewayUrl(path: string): string {
  const base = resolveApiBase().replace(/\/+$/, '');
  return isAbsoluteHttpUrl(base) ? `${base}${path}` : path;
}

export function configuredCredentialHeaders(credential: string): Record<string, string> | null {
  const value = credential.trim();
  if (!value) return null;
  return /^bearer /i.test(value) ? { Authorization: value } : { 'X-Api-Key': value };
}

/** Headers and cookie mode for a gateway call, with the session refreshed first when signed in. */
export async function gatewayAuth(configuredCredential = ''): Promise<GatewayAuth> {
  const configured = configuredCredentialHeaders(configuredCredential);
  if (configured) return { headers: configured, credentials: 'same-origin', sessionAuth: false };
  const headers: Record<string, string> = {};
  try {
    await hydrateAccessTokenFromSecureStore();
    if (usesHostedApi()) await ensureFreshAccessToken();
  } catch {
    // a failed refresh leaves the stored token as it is; the gateway answers 401 if needed
  }
  const token = getStoredAccessToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  const csrf = readCsrfTokenFromDocument();
  if (csrf) headers['X-CSRF-Token'] = csrf;
  const session = Boolean(token) || (isHostedWeb() && isHostedSessionActive());
  return { headers, credentials: session ? 'include' : 'same-origin', sessionAuth: true };
}
