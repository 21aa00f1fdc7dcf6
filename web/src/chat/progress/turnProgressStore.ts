// The running turn's progress chips as an external store: the send pipeline publishes its
// search and worker lists here, and only the chip rows re-render when they change.
import { useSyncExternalStore } from 'react';
import type { TurnProgress } from '../turn/turnProgress';

// Types only from the turn: its code loads with the send path, not with the first screen.
let current: TurnProgress = { searchQueries: [], agentWorkers: [] };
const listeners = new Set<() => void>();

export const turnProgressStore = {
  get: (): TurnProgress => current,
  publish(progress: TurnProgress): void {
    if (progress === current) return;
    current = progress;
    for (const listener of [...listeners]) listener();
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

export function useTurnProgress(): TurnProgress {
  return useSyncExternalStore(
    turnProgressStore.subscribe,
    turnProgressStore.get,
    turnProgressStore.get,
  );
}
