// A confidential request that broke for a network reason, told apart from a reply that failed
// its checks. Only where the failure came from decides (a rejected fetch, a body read that
// broke, the host's transfer failing, a proxy's page in place of the gateway's answer), never
// the failure's text: that may carry what a server sent.

/** Where the request stood when the network failed it. */
export type KivTransportStage =
  /** No answer came: a refused or failed connection, a refused redirect, a timeout, a proxy's
   *  error page. */
  | 'unreachable'
  /** The answer had started when the connection broke or stalled past the transfer's limit. */
  | 'dropped';

export class KivTransportError extends Error {
  constructor(
    readonly stage: KivTransportStage,
    /** The technical cause, for the diagnostics only. */
    readonly detail: string,
  ) {
    super(`KIV chat failed: network (${stage}): ${detail}`);
    this.name = 'KivTransportError';
  }
}

export function isKivTransportError(error: unknown): error is KivTransportError {
  return error instanceof KivTransportError;
}

const PROXY_STATUSES = new Set([502, 504]);

/**
 * A 502/504 that is not the gateway's own JSON error came from a proxy in front of it: the
 * gateway's answer never arrived. `gatewayCode` is the error code the body carries as the
 * gateway's JSON error, when the caller has read the body ('' for none).
 */
export function isProxyAnswer(
  status: number,
  contentType: string | null | undefined,
  gatewayCode = '',
): boolean {
  if (!PROXY_STATUSES.has(status) || gatewayCode !== '') return false;
  return !(contentType ?? '').toLowerCase().includes('json');
}

export function proxyFailure(status: number): KivTransportError {
  return new KivTransportError('unreachable', `HTTP ${status} from a proxy, not the gateway`);
}

function detailOf(error: unknown): string {
  return error instanceof Error ? `${error.name}: ${error.message}` : String(error);
}

/** A page fetch that rejected (fetch rejects with a TypeError for every network failure). */
export function fetchFailure(error: unknown): unknown {
  return error instanceof TypeError ? new KivTransportError('unreachable', detailOf(error)) : error;
}

/** A body read that rejected part-way: the connection broke after the answer started. */
export function bodyReadFailure(error: unknown): unknown {
  return error instanceof TypeError ? new KivTransportError('dropped', detailOf(error)) : error;
}

/**
 * The host's failure words for a streamed reply that are its own checks of the reply (a line
 * past the bound, bytes that are not UTF-8) and the stop it was asked for. Every other failure of
 * the host's transfer is the network's: the host reports its checks with these exact codes.
 */
export const HOST_STREAM_CHECKS: ReadonlySet<string> = new Set([
  'kiv_stream_line_too_large',
  'kiv_stream_invalid_utf8',
]);
export const HOST_ABORTED = 'aborted';

/** The host's transfer failure: the network's unless it is one of the host's own codes. */
export function hostTransferFailure(text: string, answerStarted: boolean): Error {
  const code = text.trim();
  if (HOST_STREAM_CHECKS.has(code)) return new Error(code);
  return new KivTransportError(answerStarted ? 'dropped' : 'unreachable', code);
}
