// Which setting the page runs in: the desktop shell, a native mobile shell or the hosted web.
// Every answer is computed on each call; nothing is cached.

/** The bridge object the desktop shell injects before any page script runs. */
export interface QuorvelShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  createChannel(onMessage: (message: unknown) => void): HostChannel;
}

/** An event channel of the desktop shell; serialises to "__CHANNEL__:<id>" inside invoke args. */
export interface HostChannel {
  id: number;
  toJSON(): string;
  close(): void;
}

/** The mobile shell's global object, as far as the page uses it. */
export interface MobileShellGlobal {
  isNativePlatform?: () => boolean;
  getPlatform?: () => string;
}

declare global {
  interface Window {
    __QUORVEL_SHELL__?: QuorvelShellBridge;
    __QUORVEL_DESKTOP__?: boolean;
    Capacitor?: MobileShellGlobal;
  }
}

export const GUEST_BROWSING_KEY = 'quorvel.auth.guestBrowsing';

function currentWindow(): Window | undefined {
  return typeof window === 'undefined' ? undefined : window;
}

export function isDesktopShell(): boolean {
  const w = currentWindow();
  if (!w) return false;
  if (typeof w.__QUORVEL_SHELL__ !== 'undefined') return true;
  return Boolean(w.__QUORVEL_DESKTOP__);
}

export function isNativeMobile(): boolean {
  const shell = currentWindow()?.Capacitor;
  try {
    return Boolean(
      shell && typeof shell.isNativePlatform === 'function' && shell.isNativePlatform(),
    );
  } catch {
    return false;
  }
}

export function nativePlatformName(): string {
  const shell = currentWindow()?.Capacitor;
  try {
    if (shell && typeof shell.getPlatform === 'function') return String(shell.getPlatform());
  } catch {
    // fall through
  }
  return 'web';
}

export function isHostedWeb(): boolean {
  if (!currentWindow()) return false;
  if (isNativeMobile()) return false;
  if (isDesktopShell()) return false;
  return true;
}

export function isNativeApp(): boolean {
  return isDesktopShell() || isNativeMobile();
}

export function isGuestBrowsing(): boolean {
  if (!isDesktopShell() && !isNativeMobile()) return false;
  try {
    return window.localStorage.getItem(GUEST_BROWSING_KEY) === '1';
  } catch {
    return false;
  }
}

export function usesHostedWebRoutes(): boolean {
  return !isNativeApp() && !isGuestBrowsing();
}

export function isSignInEnabled(): boolean {
  return true;
}

/** Removes a guest-browsing flag left behind in a plain browser, where it has no meaning. */
export function clearGuestBrowsingOnHostedWeb(): void {
  if (isDesktopShell() || isNativeMobile()) return;
  try {
    window.localStorage.removeItem(GUEST_BROWSING_KEY);
  } catch {
    // ignored
  }
}
