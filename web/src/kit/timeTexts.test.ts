import { describe, expect, it } from 'vitest';
import { loadLocale } from '@/locales/i18n';
import { formatDateTime, formatRelativeTime } from './timeTexts';

describe('formatRelativeTime', () => {
  const now = Date.UTC(2024, 5, 15, 12, 0, 0);
  it.each([
    { age: 44_000, out: 'Just now' },
    { age: 45_000, out: 'Just now' },
    { age: 59_999, out: 'Just now' },
    { age: 60_000, out: '1m ago' },
    { age: 59 * 60_000 + 59_000, out: '59m ago' },
    { age: 3_600_000, out: '1h ago' },
    { age: 23 * 3_600_000, out: '23h ago' },
    { age: 6 * 86_400_000, out: '6d ago' },
  ])('$age ms → $out', ({ age, out }) => {
    expect(formatRelativeTime(now - age, now)).toBe(out);
  });

  it.each([
    { age: 10_000, out: '刚刚' },
    { age: 5 * 60_000, out: '5 分钟前' },
    { age: 2 * 86_400_000, out: '2 天前' },
  ])('in Chinese: $age ms → $out', async ({ age, out }) => {
    await loadLocale('zh-CN');
    expect(formatRelativeTime(now - age, now, 'zh-CN')).toBe(out);
  });

  it('shows a date from seven days on', () => {
    const time = now - 7 * 86_400_000;
    expect(formatRelativeTime(time, now)).toBe(
      new Date(time).toLocaleDateString('en', { month: 'short', day: 'numeric' }),
    );
  });
});

describe('formatDateTime', () => {
  const time = Date.UTC(2026, 11, 17, 12, 0, 0);
  it.each([
    ['en', /^17 Dec 2026, \d\d:\d\d:\d\d$/],
    ['zh-CN', /^2026年12月17日 \d\d:\d\d:\d\d$/],
  ] as const)('%s writes the date in its own form, not the numeric US one', (locale, form) => {
    expect(formatDateTime(time, locale)).toMatch(form);
    expect(formatDateTime(time, locale)).not.toMatch(/\d+\/\d+\/\d{4}/);
  });

  it('gives back a time that is not one as it is', () => {
    expect(formatDateTime('soon', 'en')).toBe('soon');
  });
});
