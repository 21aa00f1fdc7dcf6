// Whether passkey controls show on this device, and the nudge a sign-in leaves pending (the first
// screen reads it to decide whether the nudge's code loads at all).
import { detectInAppBrowser } from '@/shell/hostedWeb/inAppBrowser';
import { isNativeApp } from '@/shell/platform';

export const PASSKEY_NUDGE_PENDING_KEY = 'quorvel.auth.passkeyEnrollNudge.pending.v1';

function userAgentText(userAgent?: string): string {
  if (userAgent !== undefined) return userAgent;
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

export function isAppleDevice(userAgent?: string): boolean {
  return /iphone|ipad|ipod|macintosh|mac os x/i.test(userAgentText(userAgent));
}

/** A browser that can run a WebAuthn ceremony itself; the app shells run theirs natively. */
export function browserHasPasskeyCeremony(): boolean {
  return typeof window !== 'undefined' && typeof window.PublicKeyCredential === 'function';
}

/**
 * Whether any passkey control shows: on Apple devices outside in-app browsers, and only where a
 * ceremony can run (a browser without WebAuthn shows none).
 */
export function passkeyUiEnabled(userAgent?: string): boolean {
  const agent = userAgentText(userAgent);
  if (!isAppleDevice(agent) || detectInAppBrowser(agent).isInApp) return false;
  return isNativeApp() || browserHasPasskeyCeremony();
}

/** The page's local or session storage, or null where it refuses access. */
export function passkeyStorage(kind: 'local' | 'session'): Storage | null {
  try {
    return kind === 'local' ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

export function markPasskeyNudgePending(): void {
  if (!passkeyUiEnabled()) return;
  try {
    passkeyStorage('session')?.setItem(PASSKEY_NUDGE_PENDING_KEY, '1');
    if (isNativeApp()) passkeyStorage('local')?.setItem(PASSKEY_NUDGE_PENDING_KEY, '1');
  } catch {
    // ignored
  }
}

export function isPasskeyNudgePending(): boolean {
  try {
    if (passkeyStorage('session')?.getItem(PASSKEY_NUDGE_PENDING_KEY) === '1') return true;
    return isNativeApp() && passkeyStorage('local')?.getItem(PASSKEY_NUDGE_PENDING_KEY) === '1';
  } catch {
    return false;
  }
}
