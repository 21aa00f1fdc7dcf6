// The timer that re-verifies confidential trust before its evidence ages out. A run that renewed
// the evidence arms the next one for its new due time; a run that did not (the gateway failed, or
// another check answered it) waits 1 minute, then twice as long each time up to 30 minutes, so a
// failing gateway is never asked in a loop. A hidden page keeps no timer and checks when shown.

export const FIRST_BACKOFF_MS = 60_000;
export const MAX_BACKOFF_MS = 30 * 60_000;
/** The longest delay a browser timer holds (about 24.8 days). */
const MAX_TIMER_MS = 2_147_000_000;

export interface ReverificationSchedule {
  /** When the evidence next falls due, or null when nothing is verified. */
  dueAt: () => number | null;
  /** Renews the evidence; resolves when the run ended, whatever its outcome. */
  renew: () => Promise<unknown>;
  now: () => number;
}

/** The wait after `failures` runs in a row that did not renew the evidence. */
export function backoffDelay(failures: number): number {
  if (failures <= 0) return 0;
  return Math.min(FIRST_BACKOFF_MS * 2 ** Math.min(failures - 1, 30), MAX_BACKOFF_MS);
}

function pageHidden(): boolean {
  return typeof document !== 'undefined' && document.visibilityState === 'hidden';
}

/** Starts the schedule; returns the stop function. */
export function startReverification(schedule: ReverificationSchedule): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running = false;
  let stopped = false;
  let failures = 0;
  let notBefore = 0;

  const clear = () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };
  const nextRunAt = (): number | null => {
    const due = schedule.dueAt();
    return due === null ? null : Math.max(due, notBefore);
  };
  const arm = () => {
    clear();
    if (stopped || running || pageHidden()) return;
    const at = nextRunAt();
    if (at === null) return;
    timer = setTimeout(check, Math.max(0, Math.min(at - schedule.now(), MAX_TIMER_MS)));
  };
  function check(): void {
    timer = null;
    if (stopped || running || pageHidden()) return;
    const at = nextRunAt();
    if (at === null || at > schedule.now()) {
      arm();
      return;
    }
    running = true;
    void schedule
      .renew()
      .catch(() => undefined)
      .finally(() => {
        running = false;
        const due = schedule.dueAt();
        if (due !== null && due > schedule.now()) {
          failures = 0;
          notBefore = 0;
        } else {
          failures += 1;
          notBefore = schedule.now() + backoffDelay(failures);
        }
        arm();
      });
  }
  const onVisibility = () => {
    if (pageHidden()) clear();
    else check();
  };
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', onVisibility);
  arm();
  return () => {
    stopped = true;
    clear();
    if (typeof document !== 'undefined')
      document.removeEventListener('visibilitychange', onVisibility);
  };
}
