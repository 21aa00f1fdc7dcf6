// The request wrapper of the account services (billing, attested API keys): the session's
// bearer token, client version and origin headers, anti-forgery token on changing methods,
// credentials included, a time limit, and the body's error code as the error on failure.
import { apiUrl } from './apiBase';
import { sessionRequestHeaders } from './sessionRequest';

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
  const { method, headers } = await sessionRequestHeaders(
    init,
    options.contentTypeAlways || init.body != null,
  );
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
