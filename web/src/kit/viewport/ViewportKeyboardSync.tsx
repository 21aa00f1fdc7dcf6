import { useEffect } from 'react';
import { isNativeMobile } from '@/shell/platform';
import { NARROW_LAYOUT_QUERY } from '../useMediaQuery';
import { visualViewportSyncCode } from './viewportKeyboard';

/**
 * Keeps the frame on the visible viewport: in the mobile app, and in a browser or window once its
 * layout is narrow, where the sync's code loads first. A wide window never loads it.
 */
export function useViewportKeyboardSync(): void {
  useEffect(() => {
    let live = true;
    let remove: (() => void) | undefined;
    let media: MediaQueryList | undefined;
    const start = () => {
      media?.removeEventListener('change', onChange);
      void visualViewportSyncCode.load().then(
        (sync) => {
          if (live) remove = sync.installViewportKeyboardSync(window);
        },
        (error: unknown) => console.warn('loading the viewport sync failed', error),
      );
    };
    const onChange = () => {
      if (media?.matches) start();
    };
    try {
      media = window.matchMedia(NARROW_LAYOUT_QUERY);
    } catch {
      media = undefined;
    }
    if (isNativeMobile() || !media || media.matches) start();
    else media.addEventListener('change', onChange);
    return () => {
      live = false;
      media?.removeEventListener('change', onChange);
      remove?.();
    };
  }, []);
}

/** Renders nothing; keeps the frame on the visible viewport while it is mounted. */
export function ViewportKeyboardSync() {
  useViewportKeyboardSync();
  return null;
}
