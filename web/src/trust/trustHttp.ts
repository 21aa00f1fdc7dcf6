// How the trust pipeline talks to the gateway's confidential paths: the v1 base of a gateway,
// the version headers and bearer token of the signed-in session, and a fetch that tests replace.
import { kivRequestSession } from '@/channel/kivRequestSession';
import { resolveApiBase, toOpenAiV1Base } from '@/gateway/apiBase';

export type TrustFetch = (input: string, init?: RequestInit) => Promise<Response>;

let trustFetch: TrustFetch | null = null;

/** Tests hand in their own fetch; null restores the page's. */
export function setTrustFetch(fetchImpl: TrustFetch | null): void {
  trustFetch = fetchImpl;
}

/**
 * Whether a failure is a network fault (see `TrustNetworkError`). Only the error's type counts,
 * never its text: a message may carry what a gateway answered, and a hostile one could write
 * anything into it.
 */
export function isTransportFailure(error: unknown): boolean {
  return isTrustNetworkError(error);
}

const PROXY_STATUSES = new Set([502, 504]);

/** A 502/504 that is not the gateway's own JSON error came from a proxy in front of it. */
function isProxyFailure(response: Response): boolean {
  if (!PROXY_STATUSES.has(response.status)) return false;
  return !(response.headers.get('content-type') ?? '').includes('json');
}

export function trustFetchImpl(): TrustFetch {
  return trustFetch ?? ((input, init) => fetch(input, init));
}

/** The gateway's "/v1" base without trailing slashes; a blank base means the page's own. */
export function normalisedV1Base(gatewayBaseUrl: string): string {
  const base = gatewayBaseUrl.trim() === '' ? resolveApiBase() : gatewayBaseUrl.trim();
  return toOpenAiV1Base(base).replace(/\/+$/, '');
}

export function engineUrl(gatewayBaseUrl: string, engineId: string, leaf: string): string {
  return `${normalisedV1Base(gatewayBaseUrl)}/kiv/engines/${encodeURIComponent(engineId)}/${leaf}`;
}

/** Version headers, the given ones, and the bearer token when the session has one. */
export async function gatewayHeaders(
  extra: Record<string, string>,
): Promise<Record<string, string>> {
  const session = kivRequestSession();
  const headers: Record<string, string> = { ...session.clientVersionHeaders(), ...extra };
  const token = await session.accessToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  return headers;
}

/** How long one request on a trust route may take, its whole answer included. */
export const TRUST_FETCH_TIMEOUT_MS = 20_000;

/**
 * A trust request that did not complete for a network reason: no connection, a refused or reset
 * connection, a refused redirect, no complete answer before the deadline, or a proxy's 502/504
 * page in place of the gateway's own answer. It says nothing about the engine or
 * the gateway being trustworthy; it is never reported as a failed check.
 */
export class TrustNetworkError extends Error {
  constructor(
    message: string,
    readonly timedOut: boolean,
  ) {
    super(message);
    this.name = 'TrustNetworkError';
  }
}

export function isTrustNetworkError(error: unknown): error is TrustNetworkError {
  return error instanceof TrustNetworkError;
}

export interface TrustRequestOptions {
  timeoutMs?: number;
  /**
   * "error" (the default) on the gateway's own routes: a trust answer comes from the address
   * asked, never from wherever a redirect points. Release hosts that hand their files over
   * through redirects pass "follow"; what they serve is checked by digest or signature.
   */
  redirect?: RequestRedirect;
  /** The fetch to use instead of the page's (a caller's own, handed in by its tests). */
  fetchImpl?: TrustFetch;
}

/**
 * One request on a trust route and the reading of its answer under one deadline, so that a
 * server sending its answer a byte at a time fails with a timeout instead of holding a send.
 * `read` runs on the response; its own errors pass through unchanged. A failure of the
 * request itself, or the deadline, rejects with `TrustNetworkError` naming the method and URL.
 */
export async function trustRequest<T>(
  url: string,
  init: RequestInit,
  read: (response: Response) => Promise<T>,
  options: TrustRequestOptions = {},
): Promise<T> {
  const timeoutMs = options.timeoutMs ?? TRUST_FETCH_TIMEOUT_MS;
  const what = `${init.method ?? 'GET'} ${url}`;
  const controller = new AbortController();
  const outer = init.signal;
  const forwardAbort = () => controller.abort(outer?.reason);
  if (outer?.aborted) forwardAbort();
  else outer?.addEventListener('abort', forwardAbort, { once: true });
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      const error = new TrustNetworkError(
        `${what}: no complete answer within ${Math.round(timeoutMs / 1000)} s`,
        true,
      );
      controller.abort(error);
      reject(error);
    }, timeoutMs);
  });
  const exchange = (async () => {
    let response: Response;
    try {
      response = await (options.fetchImpl ?? trustFetchImpl())(url, {
        ...init,
        redirect: options.redirect ?? 'error',
        signal: controller.signal,
      });
    } catch (error) {
      if (isTrustNetworkError(error)) throw error;
      throw new TrustNetworkError(describeFetchFailure(what, error), false);
    }
    if (isProxyFailure(response)) {
      throw new TrustNetworkError(
        `${what}: HTTP ${response.status} from a proxy, not the gateway`,
        false,
      );
    }
    try {
      return await read(response);
    } catch (error) {
      // Reading the body fails with a TypeError when the connection breaks part-way; what the
      // reader itself refuses (bad JSON, a wrong status) passes through as it is.
      if (error instanceof TypeError) {
        throw new TrustNetworkError(describeFetchFailure(what, error), false);
      }
      throw error;
    }
  })();
  try {
    return await Promise.race([exchange, deadline]);
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener('abort', forwardAbort);
  }
}

export function describeFetchFailure(what: string, error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return `${what}: ${text}`;
}
