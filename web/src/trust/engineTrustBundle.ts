// The engine's trust bundle from the gateway: concurrent requests share one fetch, answers are
// kept for 15 seconds, gateway refusals become trust reasons, and the short gaps in which an
// engine rotates its epoch are waited out.
import { logSecurityEvent } from '@/diagnostics/securityEvents';
import { EngineTrustError, isEngineTrustError, type EngineTrustBundle } from './engineTrustRecords';
import {
  engineUrl,
  gatewayHeaders,
  isTrustNetworkError,
  normalisedV1Base,
  trustRequest,
} from './trustHttp';

export const BUNDLE_CACHE_MS = 15_000;
export const DEFAULT_EPOCH_UNAVAILABLE_RETRY_DELAYS_MS: readonly number[] = [30_000, 30_000];

export type Sleeper = (ms: number) => Promise<void>;

export interface BundleFetchOptions {
  retryDelaysMs?: readonly number[];
  sleep?: Sleeper;
  onRetry?: (attempt: number, delayMs: number) => void;
  now?: () => number;
}

const cache = new Map<string, { bundle: EngineTrustBundle; at: number }>();
const inFlight = new Map<string, Promise<EngineTrustBundle>>();

function cacheKey(gatewayBaseUrl: string, engineId: string): string {
  return `${normalisedV1Base(gatewayBaseUrl)}|${engineId}`;
}

export function isEpochUnavailableError(error: unknown): boolean {
  return isEngineTrustError(error) && error.reason === 'epoch_unavailable';
}

export async function sleepMs(ms: number, sleeper?: Sleeper): Promise<void> {
  if (ms <= 0) return;
  await (sleeper ?? ((d: number) => new Promise<void>((resolve) => setTimeout(resolve, d))))(ms);
}

export async function withEpochUnavailableRetry<T>(
  operation: () => Promise<T>,
  options: {
    delaysMs?: readonly number[];
    sleep?: Sleeper;
    onRetry?: (attempt: number, delayMs: number) => void;
  } = {},
): Promise<T> {
  const delays = options.delaysMs ?? DEFAULT_EPOCH_UNAVAILABLE_RETRY_DELAYS_MS;
  for (let attempt = 0; ; attempt += 1) {
    try {
      return await operation();
    } catch (error) {
      if (!isEpochUnavailableError(error) || attempt >= delays.length) throw error;
      const delay = delays[attempt]!;
      options.onRetry?.(attempt + 1, delay);
      await sleepMs(delay, options.sleep);
    }
  }
}

async function errorCodeOf(response: Response): Promise<string> {
  let text = '';
  try {
    text = await response.text();
  } catch {
    text = '';
  }
  try {
    const parsed: unknown = JSON.parse(text);
    const code = (parsed as { error?: unknown } | null)?.error;
    return typeof code === 'string' ? code : '';
  } catch {
    return '';
  }
}

export async function fetchEngineTrustBundleOnce(
  gatewayBaseUrl: string,
  engineId: string,
): Promise<EngineTrustBundle> {
  const url = engineUrl(gatewayBaseUrl, engineId, 'trust');
  const headers = await gatewayHeaders({ Accept: 'application/json' });
  let answer: { bundle: EngineTrustBundle } | { status: number; code: string };
  try {
    // The deadline covers the body too: a bundle sent a byte at a time is a timeout.
    answer = await trustRequest(
      url,
      { method: 'GET', headers, credentials: 'include' },
      async (response) =>
        response.ok
          ? { bundle: (await response.json()) as EngineTrustBundle }
          : { status: response.status, code: await errorCodeOf(response) },
    );
  } catch (error) {
    if (isTrustNetworkError(error))
      throw new EngineTrustError('gateway_unreachable', error.message);
    throw error;
  }
  if ('bundle' in answer) return assertBundleForEngine(answer.bundle, engineId);
  const { status, code } = answer;
  if (status === 503 || code === 'unhealthy' || code === 'no_engine') {
    throw new EngineTrustError('engine_unhealthy', `HTTP ${status}`);
  }
  if (status === 404 && code === 'no_epoch') {
    throw new EngineTrustError(
      'epoch_unavailable',
      `engine ${engineId} has no active ephemeral epoch on gateway`,
    );
  }
  if (status === 404 && code === 'not_found') {
    throw new EngineTrustError(
      'trust_fetch_failed',
      `engine ${engineId} not registered on gateway`,
    );
  }
  throw new EngineTrustError('trust_fetch_failed', `HTTP ${status}`);
}

/**
 * The bundle, when it is the trust of the engine asked for. Another engine's bundle (a gateway
 * or relay answering for B with A's genuine trust) is refused at once: it is never verified,
 * stored or sealed to in B's name.
 */
export function assertBundleForEngine(
  bundle: EngineTrustBundle,
  engineId: string,
): EngineTrustBundle {
  const named = (bundle as { engine_id?: unknown } | null)?.engine_id;
  if (named !== engineId) {
    const shown = typeof named === 'string' ? named.slice(0, 80) : String(named);
    logSecurityEvent('engine_trust_failed', {
      engineId,
      bundleEngineId: shown,
      reason: 'engine_mismatch',
    });
    throw new EngineTrustError(
      'engine_mismatch',
      `the trust bundle is for engine ${shown}, not for ${engineId}`,
    );
  }
  return bundle;
}

export function fetchEngineTrustBundle(
  gatewayBaseUrl: string,
  engineId: string,
  options: BundleFetchOptions = {},
): Promise<EngineTrustBundle> {
  const key = cacheKey(gatewayBaseUrl, engineId);
  const now = options.now ?? Date.now;
  const cached = cache.get(key);
  if (cached && now() - cached.at < BUNDLE_CACHE_MS) return Promise.resolve(cached.bundle);
  const running = inFlight.get(key);
  if (running) return running;
  const request = withEpochUnavailableRetry(
    () => fetchEngineTrustBundleOnce(gatewayBaseUrl, engineId),
    {
      delaysMs: options.retryDelaysMs,
      sleep: options.sleep,
      onRetry: options.onRetry,
    },
  )
    .then((bundle) => {
      cache.set(key, { bundle, at: now() });
      return bundle;
    })
    .finally(() => {
      if (inFlight.get(key) === request) inFlight.delete(key);
    });
  inFlight.set(key, request);
  return request;
}

export function invalidateCachedEngineTrustBundle(gatewayBaseUrl: string, engineId: string): void {
  const key = cacheKey(gatewayBaseUrl, engineId);
  cache.delete(key);
  inFlight.delete(key);
}

/** Forgets every cached bundle (tests and sign-out). */
export function resetEngineTrustBundleCache(): void {
  cache.clear();
  inFlight.clear();
}
