// The request wrapper of the account services (billing, attested API keys): the session's
// bearer token, client version and origin headers, anti-forgery token on changing methods,
// credentials included, a time limit, and the body's error code as the error on failure.
import {
  getStoredAccessToken,
  hydrateAccessTokenFromSecureStore,
  readCsrfTokenFromDocument,
} from '@/auth/tokenStorage';
import { apiUrl } from './apiBase';
import {
  clientOriginHeaders,
  clientVersionRequestHeaders,
  withoutHeaderNames,
} from './clientVersion';

const SAFE_METHODS = new Set(['GET', 'HEAD', 'OPTIONS']);

export interface AccountServiceOptions {
  /** Prefix of the fallback code "<prefix><status>" and of the transport codes. */
  codePrefix: string;
  timeoutMs: number;
  /** Add "Content-Type: application/json" to bodiless requests too. */
  contentTypeAlways: boolean;
  /** Read an `error` object's code, message or type (else only an `error` text counts). */
  objectErrors: boolean;
}

export class AccountServiceError extends Error {
  constructor(
    code: string,
    readonly status: number | null,
  ) {
    super(code);
    this.name = 'AccountServiceError';
  }
}

function headerRecord(init: HeadersInit | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  if (init) new Headers(init).forEach((value, name) => (out[name] = value));
  return out;
}

function hasHeader(headers: Record<string, string>, name: string): boolean {
  const lower = name.toLowerCase();
  return Object.keys(headers).some((key) => key.toLowerCase() === lower);
}

/** The error code of a failed answer's body, or "<prefix><status>". */
export function errorCodeFromBody(
  body: unknown,
  status: number,
  prefix: string,
  objectErrors = true,
): string {
  const error = (body as { error?: unknown } | null)?.error;
  if (typeof error === 'string') return error;
  if (objectErrors && error && typeof error === 'object') {
    for (const field of ['code', 'message', 'type'] as const) {
      const value = (error as Record<string, unknown>)[field];
      if (typeof value === 'string' && value) return value;
    }
  }
  return `${prefix}${status}`;
}

function looksLikeTimeout(error: unknown): boolean {
  if (
    error instanceof DOMException &&
    (error.name === 'TimeoutError' || error.name === 'AbortError')
  )
    return true;
  const message = error instanceof Error ? error.message : String(error);
  return /abort|timeout/i.test(message);
}

export async function accountServiceFetch<T = unknown>(
  path: string,
  init: RequestInit,
  options: AccountServiceOptions,
): Promise<T> {
  await hydrateAccessTokenFromSecureStore();
  const added = { ...clientVersionRequestHeaders(), ...clientOriginHeaders() };
  const headers = {
    ...withoutHeaderNames(headerRecord(init.headers), Object.keys(added)),
    ...added,
  };
  if ((options.contentTypeAlways || init.body != null) && !hasHeader(headers, 'Content-Type'))
    headers['Content-Type'] = 'application/json';
  const token = getStoredAccessToken();
  if (token && !hasHeader(headers, 'Authorization')) headers.Authorization = `Bearer ${token}`;
  const method = (init.method ?? 'GET').toUpperCase();
  if (!SAFE_METHODS.has(method)) {
    const csrf = readCsrfTokenFromDocument();
    if (csrf) headers['X-CSRF-Token'] = csrf;
  }
  const limit = AbortSignal.timeout(options.timeoutMs);
  const signal = init.signal ? AbortSignal.any([init.signal, limit]) : limit;

  let response: Response;
  try {
    response = await fetch(apiUrl(path), {
      ...init,
      method,
      headers,
      credentials: 'include',
      signal,
    });
  } catch (error) {
    // The caller's own abort is a cancellation, not a time-out.
    if (init.signal?.aborted) throw init.signal.reason ?? new DOMException('Aborted', 'AbortError');
    throw new AccountServiceError(
      `${options.codePrefix}${looksLikeTimeout(error) ? 'timeout' : 'network'}`,
      null,
    );
  }
  const text = await response.text().catch(() => '');
  let body: unknown = {};
  try {
    body = text.trim() ? (JSON.parse(text) as unknown) : {};
  } catch {
    body = {};
  }
  if (response.status < 200 || response.status > 299)
    throw new AccountServiceError(
      errorCodeFromBody(body, response.status, options.codePrefix, options.objectErrors),
      response.status,
    );
  return body as T;
}
