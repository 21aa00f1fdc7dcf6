// The frame's marks both the first screen and the viewport sync set: whether the layout is the
// narrow one, and the mobile app's root attributes and full height.
import { isNativeMobile, nativePlatformName } from '@/shell/platform';
import { NARROW_LAYOUT_QUERY } from '../useMediaQuery';

/** The layout is the narrow one, where an on-screen keyboard may cover the frame. */
export function isNarrowWindow(win: Window): boolean {
  try {
    return win.matchMedia(NARROW_LAYOUT_QUERY).matches;
  } catch {
    return false;
  }
}

export function markNativeMobileRoot(doc: Document, height: number, platform?: string): void {
  const root = doc.documentElement;
  root.setAttribute('data-capacitor-native', '');
  const name = platform ?? (isNativeMobile() ? nativePlatformName() : '');
  if (name === 'ios') root.setAttribute('data-capacitor-ios', '');
  else root.removeAttribute('data-capacitor-ios');
  if (height > 0) root.style.setProperty('--app-lvh', `${Math.round(height)}px`);
}
