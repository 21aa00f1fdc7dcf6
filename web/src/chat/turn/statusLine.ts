// The turn's status line: each text stays at least 1600 ms; newer texts wait in a short queue
// (the oldest dropped past 8); repeats of the current or last queued text are ignored; a blank
// text clears the line and the queue.
import type { WatchdogTimers } from './streamWatchdog';

export const STATUS_MIN_SHOW_MS = 1600;
export const STATUS_QUEUE_MAX = 8;

export interface StatusLine {
  show(text: string | null | undefined): void;
  clear(): void;
  dispose(): void;
}

export function createStatusLine(
  publish: (text: string | null) => void,
  now: () => number,
  timers: WatchdogTimers,
): StatusLine {
  let current: string | null = null;
  let shownAt = 0;
  const waiting: string[] = [];
  let timer: unknown = null;

  const stopTimer = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };
  const put = (text: string) => {
    current = text;
    shownAt = now();
    publish(text);
    schedule();
  };
  function schedule() {
    stopTimer();
    if (waiting.length === 0) return;
    const wait = Math.max(0, shownAt + STATUS_MIN_SHOW_MS - now());
    timer = timers.setTimeout(() => {
      timer = null;
      const next = waiting.shift();
      if (next !== undefined) put(next);
    }, wait);
  }
  const clear = () => {
    stopTimer();
    waiting.length = 0;
    if (current !== null) {
      current = null;
      publish(null);
    }
  };

  return {
    show(text) {
      if (!text || text.trim() === '') {
        clear();
        return;
      }
      if (text === current || text === waiting[waiting.length - 1]) return;
      if (current === null || (waiting.length === 0 && now() - shownAt >= STATUS_MIN_SHOW_MS)) {
        put(text);
        return;
      }
      waiting.push(text);
      if (waiting.length > STATUS_QUEUE_MAX) waiting.shift();
      schedule();
    },
    clear,
    dispose: stopTimer,
  };
}
