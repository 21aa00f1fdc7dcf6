import { turnContextSources } from '@/chat/turnContextSources';

/** Whether attaching can work here (a vault exists on this platform). */
export function attachingAvailable(): boolean {
  return turnContextSources().vault !== null;
}
