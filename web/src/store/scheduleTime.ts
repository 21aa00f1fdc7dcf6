// When a scheduled task runs next, in the user's local time, and how its cadence reads.
import type { Schedule } from './scheduledState';

function at(base: Date, dayOffset: number, hour: number, minute: number): Date {
  return new Date(
    base.getFullYear(),
    base.getMonth(),
    base.getDate() + dayOffset,
    hour,
    minute,
    0,
    0,
  );
}

export function nextRunTime(schedule: Schedule, now: Date): Date {
  const nowMs = now.getTime();
  if (schedule.frequency === 'weekly') {
    for (let offset = 0; offset <= 7; offset += 1) {
      const candidate = at(now, offset, schedule.hour, schedule.minute);
      if (candidate.getDay() === schedule.weekday && candidate.getTime() > nowMs) return candidate;
    }
    const ahead = (schedule.weekday - now.getDay() + 7) % 7 || 7;
    return at(now, ahead, schedule.hour, schedule.minute);
  }
  const today = at(now, 0, schedule.hour, schedule.minute);
  return today.getTime() > nowMs ? today : at(now, 1, schedule.hour, schedule.minute);
}

/** The run after one completed at `completedAt` (ms); none for a one-off task. */
export function nextRecurringRun(schedule: Schedule, completedAt: number): Date | null {
  if (schedule.frequency === 'once') return null;
  return nextRunTime(schedule, new Date(completedAt + 1));
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const two = (n: number) => String(n).padStart(2, '0');

export function cadenceLabel(schedule: Schedule): string {
  const time = `${two(schedule.hour)}:${two(schedule.minute)}`;
  if (schedule.frequency === 'daily') return `Daily at ${time}`;
  if (schedule.frequency === 'weekly') return `Weekly on ${WEEKDAYS[schedule.weekday]} at ${time}`;
  return `Once at ${time} (pick date when scheduling)`;
}

/** "YYYY-MM-DDTHH:MM" in local time. */
export function formatRunTimeField(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}T${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** The local time of a run-time field, or null unless it has exactly that form. */
export function parseRunTimeField(text: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const [year, month, day, hour, minute] = match.slice(1).map(Number) as [
    number,
    number,
    number,
    number,
    number,
  ];
  const date = new Date(year, month - 1, day, hour, minute, 0, 0);
  const roundTrips =
    date.getFullYear() === year &&
    date.getMonth() === month - 1 &&
    date.getDate() === day &&
    date.getHours() === hour &&
    date.getMinutes() === minute;
  return roundTrips ? date : null;
}

/** Local date and time as the sheet shows it. */
export function formatLocalDateTime(ms: number): string {
  return formatRunTimeField(new Date(ms)).replace('T', ' ');
}
