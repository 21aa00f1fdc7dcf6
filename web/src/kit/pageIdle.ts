// Work the first screen does not need (preloading code, mounting parts that show later) waits
// until the page has drawn its first frames and its main thread is quiet, so the first frames
// and the first input are not held behind it.
import { useEffect, useState } from 'react';

/** Frames the page draws before deferred work may start: the first screen, then one more. */
export const FIRST_FRAMES = 2;
/** A timer of this period that fires on time means nothing else held the main thread. */
export const QUIET_TICK_MS = 50;
/** On-time ticks in a row that make the page idle. */
export const QUIET_TICKS = 2;
/** Deferred work runs after this long at the latest, idle or not. */
export const LONGEST_WAIT_MS = 3000;

function framesAvailable(): boolean {
  return (
    typeof window !== 'undefined' &&
    typeof window.requestAnimationFrame === 'function' &&
    document.visibilityState !== 'hidden'
  );
}

/** Runs `run` in a task of its own after the next frame has been drawn; gives a canceller. */
export function afterNextPaint(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  // A hidden page draws no frames; there is nothing to wait for.
  if (!framesAvailable()) {
    timer = setTimeout(run, 0);
    return () => clearTimeout(timer);
  }
  const frame = window.requestAnimationFrame(() => {
    timer = setTimeout(run, 0);
  });
  return () => {
    window.cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/**
 * Calls `run` once the main thread is quiet: the browser's idle callback where there is one,
 * else short timers until enough of them in a row fire on time (a late one means a task held the
 * thread). Never later than LONGEST_WAIT_MS.
 */
function whenQuiet(run: () => void): void {
  // (A page torn down while waiting, as in tests, has no window left.)
  const idleCallback = typeof window === 'undefined' ? undefined : window.requestIdleCallback;
  if (typeof idleCallback === 'function') {
    idleCallback.call(window, () => run(), { timeout: LONGEST_WAIT_MS });
    return;
  }
  const start = performance.now();
  let quiet = 0;
  const tick = (due: number) => {
    const now = performance.now();
    quiet = now - due < QUIET_TICK_MS / 2 ? quiet + 1 : 0;
    if (quiet >= QUIET_TICKS || now - start >= LONGEST_WAIT_MS) run();
    else setTimeout(() => tick(now + QUIET_TICK_MS), QUIET_TICK_MS);
  };
  setTimeout(() => tick(start + QUIET_TICK_MS), QUIET_TICK_MS);
}

// Deferred pieces run one at a time, each in its own task once the page is quiet again, so a
// slow one (a large module evaluated) never joins another in the same long task.
const waiting: (() => void)[] = [];
let draining = false;
let firstFramesDrawn = false;

function drainOne(): void {
  const next = waiting.shift();
  if (!next) {
    draining = false;
    return;
  }
  next();
  whenQuiet(drainOne);
}

function waitFrames(count: number, then: () => void): void {
  if (count <= 0) {
    then();
    return;
  }
  afterNextPaint(() => waitFrames(count - 1, then));
}

/**
 * Runs `run` once the page's first frames have been drawn and its main thread is quiet, one
 * deferred piece at a time; gives a canceller. Later in the page's life it only waits for quiet.
 */
export function whenPageIdle(run: () => void): () => void {
  let cancelled = false;
  waiting.push(() => {
    if (!cancelled) run();
  });
  if (!draining) {
    draining = true;
    waitFrames(firstFramesDrawn ? 0 : FIRST_FRAMES, () => {
      firstFramesDrawn = true;
      whenQuiet(drainOne);
    });
  }
  return () => {
    cancelled = true;
  };
}

/** False until the page's first frames have been drawn and it was idle, then true for good. */
export function usePageIdle(): boolean {
  const [idle, setIdle] = useState(firstFramesDrawn);
  useEffect(() => {
    if (idle) return;
    return whenPageIdle(() => setIdle(true));
  }, [idle]);
  return idle;
}
