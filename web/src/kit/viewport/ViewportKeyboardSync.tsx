import { useEffect } from 'react';
import { installViewportKeyboardSync } from './viewportKeyboard';

export function useViewportKeyboardSync(): void {
  useEffect(() => installViewportKeyboardSync(window), []);
}

/** Renders nothing; keeps the frame on the visible viewport while it is mounted. */
export function ViewportKeyboardSync() {
  useViewportKeyboardSync();
  return null;
}
