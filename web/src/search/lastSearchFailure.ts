// The failed search of the last send, shown above the composer until dismissed or until the
// next send searches again.
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';

export interface SearchFailure {
  title: string;
  body: string;
}

const store = createStore<{ failure: SearchFailure | null }>(() => ({ failure: null }));

export const searchFailureNotice = {
  get: (): SearchFailure | null => store.getState().failure,
  show(failure: SearchFailure | null): void {
    if (failure !== store.getState().failure) store.setState({ failure });
  },
};

export function useSearchFailure(): SearchFailure | null {
  return useStore(store, (state) => state.failure);
}
