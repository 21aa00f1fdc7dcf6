// When the next automatic check may run, and the 24-hour snooze.
import type { UpdatePrefs } from './updatePrefs';

export const DAY_MS = 86_400_000;

/** A random moment of the next local calendar day. */
export function nextCheckTime(now: Date = new Date(), random: () => number = Math.random): string {
  const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  const offset = Math.min(DAY_MS - 1, Math.floor(random() * DAY_MS));
  return new Date(tomorrow.getTime() + offset).toISOString();
}

function timeOf(text: string | null): number | null {
  if (!text) return null;
  const t = Date.parse(text);
  return Number.isFinite(t) ? t : null;
}

export function isCheckDue(prefs: UpdatePrefs, now: Date = new Date()): boolean {
  const next = timeOf(prefs.nextCheckAt);
  return next === null || now.getTime() >= next;
}

export function isSnoozed(prefs: UpdatePrefs, now: Date = new Date()): boolean {
  const until = timeOf(prefs.snoozeUntil);
  return until !== null && now.getTime() < until;
}

export function snoozeUntilFrom(now: Date = new Date()): string {
  return new Date(now.getTime() + DAY_MS).toISOString();
}
