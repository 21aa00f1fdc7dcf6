// The running turn's progress chips as an external store: the send pipeline publishes its
// search and worker lists here, and only the chip rows re-render when they change.
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import type { TurnProgress } from '../turn/turnProgress';

// Types only from the turn: its code loads with the send path, not with the first screen.
const store = createStore<{ progress: TurnProgress }>(() => ({
  progress: { searchQueries: [], agentWorkers: [] },
}));

export const turnProgressStore = {
  get: (): TurnProgress => store.getState().progress,
  publish(progress: TurnProgress): void {
    if (progress !== store.getState().progress) store.setState({ progress });
  },
  subscribe: (listener: () => void): (() => void) => store.subscribe(() => listener()),
};

export function useTurnProgress(): TurnProgress {
  return useStore(store, (state) => state.progress);
}
