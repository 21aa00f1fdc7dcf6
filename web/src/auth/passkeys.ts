// Passkeys on this platform: the device tests that decide whether any passkey control shows,
// the ceremony entry points (the desktop shell's commands, or the browser's WebAuthn ceremony
// through a library), and the nudge that invites Apple-device users to add one.
import { invoke } from '@/shell/hostBridge';
import { isDesktopShell, isNativeMobile, nativePlatformName } from '@/shell/platform';
import {
  browserHasPasskeyCeremony,
  PASSKEY_NUDGE_PENDING_KEY,
  passkeyStorage as storageOf,
} from './passkeyNudgePending';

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

/**
 * A failure of the browser's ceremony as the error table knows it: the user closed or refused
 * the prompt, or the browser stopped it.
 */
function ceremonyFailure(error: unknown): Error {
  const name = error instanceof Error ? error.name : '';
  const cause =
    error instanceof Error ? (error.cause as { name?: unknown } | undefined) : undefined;
  const kind = typeof cause?.name === 'string' && name === 'WebAuthnError' ? cause.name : name;
  if (kind === 'NotAllowedError') return new Error('webauthn_not_allowed');
  if (kind === 'AbortError') return new Error('webauthn_cancelled');
  if (kind === 'NotSupportedError') return new Error('webauthn_not_supported');
  return error instanceof Error ? error : new Error(String(error));
}

// The browser library loads with the first ceremony, not with the page.
async function browserCeremony<T>(
  run: (library: typeof import('@simplewebauthn/browser')) => Promise<T>,
): Promise<T> {
  if (!browserHasPasskeyCeremony()) throw new Error('webauthn_not_supported');
  const library = await import('@simplewebauthn/browser');
  try {
    return await run(library);
  } catch (error) {
    throw ceremonyFailure(error);
  }
}

export async function startPasskeyRegistration(options: unknown): Promise<unknown> {
  if (isDesktopShell())
    return invoke('desktop_passkey_start_registration', { optionsJson: options });
  return browserCeremony((library) =>
    library.startRegistration({
      optionsJSON: options as Parameters<typeof library.startRegistration>[0]['optionsJSON'],
    }),
  );
}

export async function startPasskeyAuthentication(options: unknown): Promise<unknown> {
  if (isDesktopShell())
    return invoke('desktop_passkey_start_authentication', { optionsJson: options });
  return browserCeremony((library) =>
    library.startAuthentication({
      optionsJSON: options as Parameters<typeof library.startAuthentication>[0]['optionsJSON'],
    }),
  );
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
