// The idle watchdog of a streamed reply: the limit setting, its error, and the race between
// the reply's work and a silence timer that every sign of progress restarts.
import type { AppLocale } from '@/locales/i18n';
import { streamTimeoutErrorText, streamTimeoutHintText } from '@/locales/i18n';

export const STREAM_TIMEOUT_KEY = 'quorvel.chat.streamTimeoutMs';
export const DEFAULT_STREAM_IDLE_MS = 300_000;
export const MIN_STREAM_IDLE_MS = 30_000;
export const MAX_STREAM_IDLE_MS = 7_200_000;

export function clampStreamIdleMs(value: number): number {
  if (!Number.isFinite(value)) return DEFAULT_STREAM_IDLE_MS;
  return Math.min(MAX_STREAM_IDLE_MS, Math.max(MIN_STREAM_IDLE_MS, Math.floor(value)));
}

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** The stored limit when one is set (clamped), else none. */
export function readStoredStreamIdleMs(): number | null {
  let raw: string | null = null;
  try {
    raw = storage()?.getItem(STREAM_TIMEOUT_KEY) ?? null;
  } catch {
    return null;
  }
  if (raw === null || raw.trim() === '') return null;
  const value = Number(raw);
  if (!Number.isFinite(value) || value <= 0) return null;
  return clampStreamIdleMs(value);
}

export function getStreamIdleTimeoutMs(): number {
  return readStoredStreamIdleMs() ?? DEFAULT_STREAM_IDLE_MS;
}

export function setStreamIdleTimeoutMs(ms: number | null | undefined): void {
  try {
    const store = storage();
    if (!store) return;
    if (ms === null || ms === undefined) store.removeItem(STREAM_TIMEOUT_KEY);
    else store.setItem(STREAM_TIMEOUT_KEY, String(clampStreamIdleMs(ms)));
  } catch {
    // The defaults apply when the setting cannot be stored.
  }
}

export class ChatStreamTimeoutError extends Error {
  readonly timeoutMs: number;
  constructor(timeoutMs: number) {
    super(`Chat stream idle for ${timeoutMs} ms (no new tokens)`);
    this.name = 'ChatStreamTimeoutError';
    this.timeoutMs = timeoutMs;
  }
}

export function isChatStreamTimeoutError(error: unknown): error is ChatStreamTimeoutError {
  return error instanceof Error && error.name === 'ChatStreamTimeoutError';
}

/**
 * The longest a turn may run, however its progress looks: an hour, or twice the idle limit
 * when that is longer. An hour holds the gateway's whole draining back-off (21 minutes) and
 * then a reply at the output cap written at a slow engine's pace; a turn still running after
 * that is held open by something other than a reply.
 */
export const TURN_DEADLINE_MS = 3_600_000;

export function turnDeadlineMs(idleLimitMs: number): number {
  return Math.max(TURN_DEADLINE_MS, 2 * idleLimitMs);
}

export class ChatTurnDeadlineError extends Error {
  readonly deadlineMs: number;
  constructor(deadlineMs: number) {
    super(`Chat turn still running after ${deadlineMs} ms`);
    this.name = 'ChatTurnDeadlineError';
    this.deadlineMs = deadlineMs;
  }
}

export function isChatTurnDeadlineError(error: unknown): error is ChatTurnDeadlineError {
  return error instanceof Error && error.name === 'ChatTurnDeadlineError';
}

export interface IdleHandle {
  bump(): void;
}

/** The timer functions the watchdog uses; tests hand in a fake clock. */
export interface WatchdogTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: WatchdogTimers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * Runs `work` until it settles, until `limitMs` pass without a `bump`, or until the turn's
 * overall deadline has passed whatever the bumps. On expiry the run fails with
 * `ChatStreamTimeoutError` (or `ChatTurnDeadlineError`) first; the controller is aborted right
 * after, so the request in flight is cancelled and its own failure is ignored.
 */
export function runWithIdleTimeout<T>(
  work: (handle: IdleHandle) => Promise<T>,
  limitMs: number,
  controller: AbortController | null,
  timers: WatchdogTimers = realTimers,
  deadlineMs: number = turnDeadlineMs(limitMs),
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    let timer: unknown = null;
    let deadline: unknown = null;
    const clear = () => {
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
    };
    const expire = (error: Error) => {
      if (settled) return;
      settled = true;
      clear();
      if (deadline !== null) timers.clearTimeout(deadline);
      deadline = null;
      reject(error);
      queueMicrotask(() => controller?.abort());
    };
    const arm = () => {
      clear();
      if (settled) return;
      timer = timers.setTimeout(() => {
        timer = null;
        expire(new ChatStreamTimeoutError(limitMs));
      }, limitMs);
    };
    arm();
    deadline = timers.setTimeout(() => {
      deadline = null;
      expire(new ChatTurnDeadlineError(deadlineMs));
    }, deadlineMs);
    const settle = () => {
      settled = true;
      clear();
      if (deadline !== null) timers.clearTimeout(deadline);
      deadline = null;
    };
    let running: Promise<T>;
    try {
      running = work({ bump: arm });
    } catch (error) {
      running = Promise.reject(error);
    }
    running.then(
      (value) => {
        if (settled) return;
        settle();
        resolve(value);
      },
      (error: unknown) => {
        if (settled) return;
        settle();
        reject(error);
      },
    );
  });
}

export { streamTimeoutErrorText, streamTimeoutHintText };
export type { AppLocale };
