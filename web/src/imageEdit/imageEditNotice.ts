// The image-edit failure shown above the composer until dismissed or the next edit is saved.
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';

export interface ImageEditFailure {
  title: string;
  body: string;
}

const store = createStore<{ failure: ImageEditFailure | null }>(() => ({ failure: null }));

export const imageEditNotice = {
  get: (): ImageEditFailure | null => store.getState().failure,
  show(failure: ImageEditFailure | null): void {
    if (failure !== store.getState().failure) store.setState({ failure });
  },
  subscribe: (listener: () => void): (() => void) => store.subscribe(() => listener()),
};

export function useImageEditFailure(): ImageEditFailure | null {
  return useStore(store, (state) => state.failure);
}
