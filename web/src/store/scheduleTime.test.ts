import { describe, expect, it } from 'vitest';
import {
  cadenceLabel,
  formatRunTimeField,
  nextRecurringRun,
  nextRunTime,
  parseRunTimeField,
} from './scheduleTime';
import type { Schedule } from './scheduledState';

// 2026-12-13 is a Sunday.
const local = (d: number, h: number, m = 0, s = 0, ms = 0) => new Date(2026, 11, d, h, m, s, ms);
const weekly = (weekday: number, hour: number, minute = 0): Schedule => ({
  frequency: 'weekly',
  hour,
  minute,
  weekday,
});
const daily = (hour: number, minute = 0): Schedule => ({
  frequency: 'daily',
  hour,
  minute,
  weekday: 0,
});
const once = (hour: number, minute = 0): Schedule => ({
  frequency: 'once',
  hour,
  minute,
  weekday: 0,
});

describe('nextRunTime', () => {
  it.each<[string, Schedule, Date, Date]>([
    [
      'weekly Sunday 20:00 asked Sunday 20:00:00 exactly: next Sunday',
      weekly(0, 20),
      local(13, 20),
      local(20, 20),
    ],
    ['weekly Sunday 20:00 asked Sunday 19:59', weekly(0, 20), local(13, 19, 59), local(13, 20)],
    ['weekly Sunday 20:00 asked Monday', weekly(0, 20), local(14, 8), local(20, 20)],
    ['weekly Wednesday 09:30 asked Sunday', weekly(3, 9, 30), local(13, 12), local(16, 9, 30)],
    ['daily 09:00 asked 09:00 exactly: tomorrow', daily(9), local(13, 9), local(14, 9)],
    ['daily 09:00 asked 08:59:59.999', daily(9), local(13, 8, 59, 59, 999), local(13, 9)],
    ['once 09:00 asked after', once(9), local(13, 10), local(14, 9)],
    ['daily 00:00 across a month end', daily(0), local(31, 23), new Date(2027, 0, 1, 0, 0)],
  ])('%s', (_name, schedule, now, expected) => {
    expect(nextRunTime(schedule, now).getTime()).toBe(expected.getTime());
  });
});

describe('nextRecurringRun', () => {
  it('a daily 09:00 run completed at 09:00:00 runs again the next day', () => {
    expect(nextRecurringRun(daily(9), local(13, 9).getTime())?.getTime()).toBe(
      local(14, 9).getTime(),
    );
  });
  it('a one-off run has no successor', () => {
    expect(nextRecurringRun(once(9), local(13, 9).getTime())).toBeNull();
  });
});

describe('cadence and run-time field', () => {
  it.each<[Schedule, string]>([
    [daily(9, 5), 'Daily at 09:05'],
    [weekly(0, 20), 'Weekly on Sun at 20:00'],
    [weekly(6, 7, 30), 'Weekly on Sat at 07:30'],
    [once(9), 'Once at 09:00 (pick date when scheduling)'],
  ])('%j reads %s', (schedule, label) => {
    expect(cadenceLabel(schedule)).toBe(label);
  });

  it.each<[string, Date | null]>([
    ['2026-12-13T20:00', local(13, 20)],
    [' 2026-12-13T07:05 ', local(13, 7, 5)],
    ['2026-12-13 20:00', null],
    ['2026-12-13T20:00:00', null],
    ['2026-02-30T10:00', null],
    ['', null],
  ])('field %j', (text, expected) => {
    expect(parseRunTimeField(text)?.getTime() ?? null).toBe(expected?.getTime() ?? null);
  });

  it('formats what it parses', () => {
    expect(formatRunTimeField(local(3, 4, 5))).toBe('2026-12-03T04:05');
  });
});
