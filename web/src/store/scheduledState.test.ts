import { describe, expect, it } from 'vitest';
import {
  defaultScheduledState,
  normalizeSchedule,
  readScheduledState,
  serializeScheduledState,
} from './scheduledState';

describe('normalizeSchedule', () => {
  const byDefault = { frequency: 'once', hour: 9, minute: 0, weekday: 0 };
  it.each<[string, unknown, object]>([
    ['not an object', 'daily', byDefault],
    ['an array', [1], byDefault],
    ['unknown frequency', { frequency: 'hourly', hour: 20 }, { ...byDefault, hour: 20 }],
    [
      'floors and clamps',
      { frequency: 'weekly', hour: 25.7, minute: -3, weekday: 6.9 },
      { frequency: 'weekly', hour: 23, minute: 0, weekday: 6 },
    ],
    [
      'non-finite numbers take defaults',
      { frequency: 'daily', hour: Infinity, minute: NaN, weekday: '2' },
      { ...byDefault, frequency: 'daily' },
    ],
    [
      'Sunday 20:00 weekly',
      { frequency: 'weekly', hour: 20, minute: 0, weekday: 0 },
      { frequency: 'weekly', hour: 20, minute: 0, weekday: 0 },
    ],
  ])('%s', (_name, input, expected) => {
    expect(normalizeSchedule(input)).toEqual(expected);
  });
});

describe('readScheduledState', () => {
  it.each([
    null,
    '',
    '  ',
    'not json',
    '{}',
    '{"version":2,"taskDefinitions":[],"runs":[]}',
    '{"version":1,"taskDefinitions":{},"runs":[]}',
  ])('%j reads as the page default', (text) => {
    const state = readScheduledState(text, 42);
    expect(state).toEqual(defaultScheduledState(42));
    expect(state.taskDefinitions.map((t) => t.id)).toEqual([
      'research-digest',
      'privacy-signal-watcher',
      'weekly-privacy-signal-summary',
      'weekly-privacy-signal-actions',
    ]);
  });

  it('keeps valid tasks and runs, drops the rest, and normalises present schedules only', () => {
    const text = JSON.stringify({
      version: 1,
      extra: 'kept',
      taskDefinitions: [
        { id: 't1', schedule: { frequency: 'daily', hour: 30 }, note: 'kept' },
        { id: 't2' },
        { title: 'no id' },
        'text',
      ],
      runs: [{ id: 'r1', status: 'queued-by-gateway' }, { status: 'x' }, 7],
    });
    const state = readScheduledState(text);
    expect(state.extra).toBe('kept');
    expect(state.taskDefinitions).toEqual([
      { id: 't1', schedule: { frequency: 'daily', hour: 23, minute: 0, weekday: 0 }, note: 'kept' },
      { id: 't2' },
    ]);
    expect(state.runs).toEqual([{ id: 'r1', status: 'queued-by-gateway' }]);
  });

  it('serialises with two-space indentation and no final line feed, and reads back', () => {
    const state = defaultScheduledState(1);
    const text = serializeScheduledState(state);
    expect(text.startsWith('{\n  "version": 1,')).toBe(true);
    expect(text.endsWith('}')).toBe(true);
    expect(readScheduledState(text)).toEqual(state);
  });

  it('the weekly tasks run on Sunday at 20:00 and 20:30', () => {
    const [, watcher, summary, actions] = defaultScheduledState(0).taskDefinitions;
    expect(watcher!.schedule).toEqual({ frequency: 'daily', hour: 9, minute: 0, weekday: 0 });
    expect(summary!.schedule).toEqual({ frequency: 'weekly', hour: 20, minute: 0, weekday: 0 });
    expect(actions!.schedule).toEqual({ frequency: 'weekly', hour: 20, minute: 30, weekday: 0 });
    expect(summary!.systemPrompt).toContain('/zh/blog/… CTAs.');
  });
});
