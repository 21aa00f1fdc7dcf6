// Times as the interface shows them: how long ago, and a date in the interface language's form.
import { translate, type AppLocale } from '@/locales/i18n';

/** How long ago `timeMs` was, in the interface language; a date from seven days on. */
export function formatRelativeTime(
  timeMs: number,
  nowMs: number = Date.now(),
  locale: AppLocale = 'en',
): string {
  const age = nowMs - timeMs;
  // Under a whole minute is "Just now": the minutes are whole, and "0m ago" says nothing.
  if (age < 60_000) return translate(locale, 'common.justNow');
  if (age < 3_600_000)
    return translate(locale, 'common.minutesAgo', { count: Math.floor(age / 60_000) });
  if (age < 86_400_000)
    return translate(locale, 'common.hoursAgo', { count: Math.floor(age / 3_600_000) });
  if (age < 7 * 86_400_000)
    return translate(locale, 'common.daysAgo', { count: Math.floor(age / 86_400_000) });
  return new Date(timeMs).toLocaleDateString(locale, { month: 'short', day: 'numeric' });
}

/**
 * A date (and time) in the interface language's own form ("17 Dec 2026" style, never the
 * numeric US form a web view falls back to); a time that is not a number comes back as text.
 */
export function formatDateTime(
  time: number | string | Date,
  locale: AppLocale,
  withTime = true,
): string {
  const date = time instanceof Date ? time : new Date(time);
  if (Number.isNaN(date.getTime())) return String(time);
  return new Intl.DateTimeFormat(locale === 'zh-CN' ? 'zh-CN' : 'en-GB', {
    dateStyle: 'medium',
    ...(withTime ? { timeStyle: 'medium' } : {}),
  }).format(date);
}
