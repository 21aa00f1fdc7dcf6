// Passkeys on this platform: the device tests that decide whether any passkey control shows,
// the ceremony entry points, and the nudge that invites Apple-device users to add one.
import { invoke } from '@/shell/hostBridge';
import { isDesktopShell, isNativeMobile, nativePlatformName } from '@/shell/platform';
import { PASSKEY_NUDGE_PENDING_KEY, passkeyStorage as storageOf } from './passkeyNudgePending';

export {
  isAppleDevice,
  isPasskeyNudgePending,
  markPasskeyNudgePending,
  PASSKEY_NUDGE_PENDING_KEY,
  passkeyUiEnabled,
} from './passkeyNudgePending';

export const PASSKEY_NUDGE_DISMISSED_KEY = 'quorvel.auth.passkeyEnrollNudge.dismissed.v1';

export function passkeysSupported(): boolean {
  if (typeof window === 'undefined') return false;
  if ((isNativeMobile() && nativePlatformName() === 'ios') || isDesktopShell()) return true;
  return typeof window.PublicKeyCredential === 'function';
}

export function shouldUseNativePasskeyCeremony(platform = nativePlatformName()): boolean {
  return platform === 'ios' || isDesktopShell();
}

export async function startPasskeyRegistration(options: unknown): Promise<unknown> {
  if (isDesktopShell())
    return invoke('desktop_passkey_start_registration', { optionsJson: options });
  throw new Error('webauthn_not_supported');
}

export async function startPasskeyAuthentication(options: unknown): Promise<unknown> {
  if (isDesktopShell())
    return invoke('desktop_passkey_start_authentication', { optionsJson: options });
  throw new Error('webauthn_not_supported');
}

export function readPasskeyNudgeDismissals(): Record<string, true> {
  try {
    const parsed: unknown = JSON.parse(
      storageOf('local')?.getItem(PASSKEY_NUDGE_DISMISSED_KEY) ?? '{}',
    );
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
    const out: Record<string, true> = {};
    for (const [id, value] of Object.entries(parsed)) if (value === true) out[id] = true;
    return out;
  } catch {
    return {};
  }
}

export function dismissPasskeyNudge(userId: string): void {
  try {
    const id = userId.trim();
    if (id) {
      const next = { ...readPasskeyNudgeDismissals(), [id]: true };
      storageOf('local')?.setItem(PASSKEY_NUDGE_DISMISSED_KEY, JSON.stringify(next));
    }
    storageOf('session')?.removeItem(PASSKEY_NUDGE_PENDING_KEY);
    storageOf('local')?.removeItem(PASSKEY_NUDGE_PENDING_KEY);
  } catch {
    // ignored
  }
}

export function shouldShowPasskeyNudge(
  userId: string | undefined,
  passkeyCount: number | undefined,
  pending: boolean,
  passkeysUiEnabled: boolean,
  dismissed: boolean,
): boolean {
  return (
    pending &&
    passkeysUiEnabled &&
    !dismissed &&
    Boolean(userId?.trim()) &&
    (passkeyCount ?? 0) === 0
  );
}
