// The image-edit failure shown above the composer until dismissed or the next edit is saved.
import { useSyncExternalStore } from 'react';

export interface ImageEditFailure {
  title: string;
  body: string;
}

let current: ImageEditFailure | null = null;
const listeners = new Set<() => void>();

export const imageEditNotice = {
  get: (): ImageEditFailure | null => current,
  show(next: ImageEditFailure | null): void {
    if (next === current) return;
    current = next;
    for (const listener of [...listeners]) listener();
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

export function useImageEditFailure(): ImageEditFailure | null {
  return useSyncExternalStore(imageEditNotice.subscribe, imageEditNotice.get, imageEditNotice.get);
}
