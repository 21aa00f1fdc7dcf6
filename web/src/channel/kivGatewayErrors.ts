// The gateway's refusals of a confidential chat request: which are retried (an epoch failure
// once, a draining gateway on a fixed schedule) and the one message each other becomes.
import { ChatUnauthorizedError } from '@/auth/session';
import type { KivCryptoPort } from './kivCryptoPort';
import { engineTrustGate } from './engineTrustSeam';
import { SIGNING_SEED_SETTING } from './kivBuildSettings';
import { plainCause } from '@/kit/plainCause';

/** A non-2xx reply, carried from where it is read to the retry decision. */
export class KivHttpResponseError extends Error {
  constructor(
    readonly status: number,
    readonly body: string,
  ) {
    super(`KIV HTTP ${status}`);
    this.name = 'KivHttpResponseError';
  }
}

/**
 * A refusal the app has no words of its own for: the gateway's status and its body as a short
 * plain cause (see `plainCause`), which is all of it the user is shown.
 */
export class KivGatewayAnswerError extends Error {
  constructor(
    readonly status: number,
    readonly cause: string,
  ) {
    super(`KIV chat failed: HTTP ${status} ${cause}`.trimEnd());
    this.name = 'KivGatewayAnswerError';
  }
}

export function isKivGatewayAnswerError(error: unknown): error is KivGatewayAnswerError {
  return error instanceof KivGatewayAnswerError;
}

/** 136 back-off delays (ms): 500, 1000 … 9500, then 10000 × 116, then 5000; 21 minutes in all. */
export const drainingRetryDelays: readonly number[] = (() => {
  const total = 1_260_000;
  const delays: number[] = [];
  let sum = 0;
  for (let step = 1; sum < total; step += 1) {
    const delay = Math.min(500 * step, 10_000, total - sum);
    delays.push(delay);
    sum += delay;
  }
  return Object.freeze(delays);
})();

export const MAX_DRAINING_RETRIES = drainingRetryDelays.length;

function bodyJson(body: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(body);
    return value && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

export function gatewayErrorCode(body: string): string {
  const code = bodyJson(body)?.error;
  return typeof code === 'string' ? code : '';
}

const EPOCH_CODES = new Set(['epoch_unknown', 'epoch_expired', 'epoch_mismatch']);

export function isEpochFailure(status: number, code: string): boolean {
  return (status === 409 && EPOCH_CODES.has(code)) || (status === 400 && code === 'decrypt_failed');
}

export type KivRetryDecision = 'epoch_retry' | 'draining_retry' | 'fail';

export interface KivRetryContext {
  gatewayBase: string;
  engineId: string;
  clientSession: number | null;
  crypto: KivCryptoPort;
  epochRetried: boolean;
  drainingAttempt: number;
}

export async function decideKivRetry(
  error: KivHttpResponseError,
  context: KivRetryContext,
): Promise<KivRetryDecision> {
  const code = gatewayErrorCode(error.body);
  const free = async () => {
    if (context.clientSession !== null) {
      await context.crypto.freeSession(context.clientSession).catch(() => undefined);
    }
  };
  if (!context.epochRetried && isEpochFailure(error.status, code)) {
    engineTrustGate().invalidateCachedEngineTrustBundle(context.gatewayBase, context.engineId);
    await free();
    return 'epoch_retry';
  }
  if (error.status === 502 && code === 'session_draining') {
    if (context.drainingAttempt >= MAX_DRAINING_RETRIES) return 'fail';
    await free();
    return 'draining_retry';
  }
  return 'fail';
}

function tooLargeCause(code: string, body: string): string {
  if (code === 'body_too_large') return 'gateway app limit (QUORVEL_KIV_MAX_REQUEST_BYTES)';
  if (code === '' && /nginx/i.test(body) && /<html/i.test(body)) {
    return 'hypervisor nginx client_max_body_size (default 1m if unset)';
  }
  return 'edge proxy or WKWebView XHR (request may never reach the gateway)';
}

/** The error a refused request becomes; never returns. What the body says is carried only as a
 * short plain cause: the gateway's text is never shown as a formatted reply. */
export function mapKivHttpError(status: number, body: string): never {
  const code = gatewayErrorCode(body);
  const trimmed = body.trim();
  if (status === 413 || (status === 400 && code === 'body_too_large')) {
    let message = `KIV chat failed: request rejected as too large (${tooLargeCause(code, body)}).`;
    if (trimmed !== '') message += ` Response: ${plainCause(trimmed, 160)}`;
    throw new Error(message);
  }
  if (status === 503 && (code === 'unhealthy' || code === 'no_engine')) {
    throw new Error(
      `KIV chat failed: engine not connected to gateway (${code}). Wait a moment and retry, or pick another engine.`,
    );
  }
  if (status === 400 && code === 'decrypt_failed') {
    throw new Error(
      'KIV chat failed: decrypt_failed — engine keys out of date after refresh. In Settings → Confidential, tap Verify attestation again.',
    );
  }
  if (status === 504 && code === 'engine_timeout') {
    throw new Error(
      'KIV chat failed: engine_timeout — the inference engine did not finish in time (slow model, large attachments, or upstream stall). Try a smaller prompt or model, wait and retry, or raise QUORVEL_KIV_UPSTREAM_TIMEOUT_MS on the gateway.',
    );
  }
  if (status === 409 && EPOCH_CODES.has(code)) {
    throw new Error(
      `KIV chat failed: ${code} — engine keys rotated or gateway lost epoch state. Retrying with a fresh trust bundle.`,
    );
  }
  if (status === 401 && (code === 'invalid_signature' || code === 'unknown_kid')) {
    let message = `KIV chat failed: ${code} — gateway rejected the encrypted envelope (desktop signer/kid mismatch — rebuild with ${SIGNING_SEED_SETTING})`;
    if (trimmed !== '') message += ` — ${plainCause(trimmed, 200)}`;
    throw new Error(message);
  }
  if (status === 401) throw new ChatUnauthorizedError();
  if (status === 429 && code === 'concurrent_limit') {
    const max = bodyJson(body)?.maxInFlight;
    if (typeof max === 'number' && max > 0) {
      throw new Error(
        `KIV chat failed: concurrent_limit — this account already has ${max} chat(s) in flight. Press Stop on other streams (or wait a few seconds) and retry.`,
      );
    }
    throw new Error(
      'KIV chat failed: concurrent_limit — too many chats in flight for this account. Press Stop on other streams and retry.',
    );
  }
  throw new KivGatewayAnswerError(status, plainCause(body, 300));
}
