// The headers of a gateway request made on behalf of the signed-in session: the caller's
// headers, the client version and origin headers, the bearer token unless the caller set an
// authorisation, and the anti-forgery token on methods that change something.
import {
  getStoredAccessToken,
  hydrateAccessTokenFromSecureStore,
  readCsrfTokenFromDocument,
} from '@/auth/tokenStorage';
import {
  clientOriginHeaders,
  clientVersionRequestHeaders,
  withoutHeaderNames,
} from './clientVersion';

const SAFE_METHODS = new Set(['GET', 'HEAD', 'OPTIONS']);

function headerRecord(init: HeadersInit | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  if (init) new Headers(init).forEach((value, name) => (out[name] = value));
  return out;
}

export function hasHeader(headers: Record<string, string>, name: string): boolean {
  const lower = name.toLowerCase();
  return Object.keys(headers).some((key) => key.toLowerCase() === lower);
}

/** Method and headers of a session request; `jsonBody` adds "Content-Type: application/json". */
export async function sessionRequestHeaders(
  init: RequestInit,
  jsonBody = false,
): Promise<{ method: string; headers: Record<string, string> }> {
  await hydrateAccessTokenFromSecureStore();
  const added = { ...clientVersionRequestHeaders(), ...clientOriginHeaders() };
  const headers = {
    ...withoutHeaderNames(headerRecord(init.headers), Object.keys(added)),
    ...added,
  };
  if (jsonBody && !hasHeader(headers, 'Content-Type')) headers['Content-Type'] = 'application/json';
  const token = getStoredAccessToken();
  if (token && !hasHeader(headers, 'Authorization')) headers.Authorization = `Bearer ${token}`;
  const method = (init.method ?? 'GET').toUpperCase();
  if (!SAFE_METHODS.has(method)) {
    const csrf = readCsrfTokenFromDocument();
    if (csrf) headers['X-CSRF-Token'] = csrf;
  }
  return { method, headers };
}
