// The sign-in request wrapper and the reader of its answers.
import {
  getStoredAccessToken,
  hydrateAccessTokenFromSecureStore,
  readCsrfTokenFromDocument,
} from '@/auth/tokenStorage';
import { AuthRequestError, authErrorCodeFromBody, serverMessageFromBody } from './authErrors';
import {
  clientOriginHeaders,
  clientVersionRequestHeaders,
  withoutHeaderNames,
} from './clientVersion';
import { describeRequestFailure, gatewayReachabilityHint } from './requestFailure';

const SAFE_METHODS = new Set(['GET', 'HEAD', 'OPTIONS']);

function headerRecord(init: HeadersInit | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  if (!init) return out;
  new Headers(init).forEach((value, name) => {
    out[name] = value;
  });
  return out;
}

function hasHeader(headers: Record<string, string>, name: string): boolean {
  const lower = name.toLowerCase();
  return Object.keys(headers).some((key) => key.toLowerCase() === lower);
}

export async function signInFetch(url: string, init: RequestInit = {}): Promise<Response> {
  await hydrateAccessTokenFromSecureStore();
  const added = { ...clientVersionRequestHeaders(), ...clientOriginHeaders() };
  const headers = {
    ...withoutHeaderNames(headerRecord(init.headers), Object.keys(added)),
    ...added,
  };
  const token = getStoredAccessToken();
  if (token && !hasHeader(headers, 'Authorization')) headers.Authorization = `Bearer ${token}`;
  const method = (init.method ?? 'GET').toUpperCase();
  if (!SAFE_METHODS.has(method)) {
    const csrf = readCsrfTokenFromDocument();
    if (csrf) headers['X-CSRF-Token'] = csrf;
  }
  try {
    return await fetch(url, { ...init, method, headers, credentials: 'include' });
  } catch (error) {
    throw new Error(`${describeRequestFailure('Sign-in', error)} ${gatewayReachabilityHint()}`);
  }
}

export async function readAuthResponse<T = unknown>(response: Response): Promise<T> {
  const text = await response.text();
  let body: unknown = undefined;
  if (text.trim()) {
    try {
      body = JSON.parse(text);
    } catch {
      throw new Error(text.slice(0, 200));
    }
  }
  if (response.status < 200 || response.status > 299) {
    const object =
      typeof body === 'object' && body !== null && !Array.isArray(body) ? body : undefined;
    let code = authErrorCodeFromBody(object, `HTTP ${response.status}`);
    const serverMessage = serverMessageFromBody(object);
    if (code === 'register_failed' && serverMessage) code = serverMessage;
    const userId =
      object && typeof (object as { userId?: unknown }).userId === 'string'
        ? (object as { userId: string }).userId
        : undefined;
    throw new AuthRequestError(code, response.status, userId, serverMessage);
  }
  if (body === undefined) throw new Error(`HTTP ${response.status}: empty response`);
  return body as T;
}
