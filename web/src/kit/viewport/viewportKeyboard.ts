// What the first screen needs of the on-screen keyboard handling: the mobile app's root marks, the
// touch scroll that closes the keyboard, and the viewport sync, whose code (visualViewportSync)
// loads only where a keyboard can cover the frame: the mobile app or a narrow layout.
import { firstUseModule } from '@/kit/firstUseComponent';
import { isNarrowWindow } from './viewportRoot';

export { isNarrowWindow, markNativeMobileRoot } from './viewportRoot';

export const TOUCH_SCROLL_WINDOW_MS = 450;

/** The viewport sync's code, loaded where it is needed. */
export const visualViewportSyncCode = firstUseModule(() => import('./visualViewportSync'));

/** Publishes the visible viewport now (the composer's focus): only in a narrow layout. */
export function syncViewportNow(win: Window = window): void {
  if (!isNarrowWindow(win)) return;
  const loaded = visualViewportSyncCode.loaded();
  if (loaded) loaded.syncViewportNow(win);
  else
    void visualViewportSyncCode.load().then(
      (sync) => sync.syncViewportNow(win),
      (error: unknown) => console.warn('loading the viewport sync failed', error),
    );
}

/** Blurs the composer's text area when the user scrolls the transcript by touch. */
export function attachTouchScrollKeyboardDismiss(
  element: HTMLElement,
  options: { shouldIgnoreScroll?: () => boolean } = {},
): () => void {
  let windowTimer: number | undefined;
  let windowOpen = false;
  const openWindow = () => {
    windowOpen = true;
    window.clearTimeout(windowTimer);
    windowTimer = window.setTimeout(() => {
      windowOpen = false;
    }, TOUCH_SCROLL_WINDOW_MS);
  };
  const onScroll = () => {
    if (options.shouldIgnoreScroll?.()) return;
    if (!windowOpen) return;
    const active = element.ownerDocument.activeElement;
    if (active instanceof HTMLTextAreaElement && active.closest('.quorvel-composer')) {
      active.blur();
      windowOpen = false;
      window.clearTimeout(windowTimer);
    }
  };
  element.addEventListener('touchstart', openWindow, { passive: true });
  element.addEventListener('touchmove', openWindow, { passive: true });
  element.addEventListener('scroll', onScroll, { passive: true });
  return () => {
    window.clearTimeout(windowTimer);
    element.removeEventListener('touchstart', openWindow);
    element.removeEventListener('touchmove', openWindow);
    element.removeEventListener('scroll', onScroll);
  };
}
