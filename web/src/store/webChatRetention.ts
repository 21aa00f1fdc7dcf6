// How long the hosted web keeps a chat: the gateway's setting in days, or a week.
export const DAY_MS = 86_400_000;
export const DEFAULT_HISTORY_TTL_DAYS = 7;

/** The retention in days from the gateway's configuration: a finite number above 0, floored. */
export function historyTtlDays(configured: unknown): number {
  if (typeof configured === 'number' && Number.isFinite(configured) && configured > 0) {
    return Math.max(1, Math.floor(configured));
  }
  return DEFAULT_HISTORY_TTL_DAYS;
}
