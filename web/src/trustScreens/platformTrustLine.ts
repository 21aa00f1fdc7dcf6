// The heading line of the gateway platform in the settings: what the trust state says of it, in
// one decision, so no screen says "verified" for a record that is expired, unreachable or
// development evidence.
import type { TranslationKey } from '@/locales/en';
import { isDevelopmentPlatform, type VerifiedPlatform } from '@/trust/platformRecord';

export type PlatformLineState =
  'signed_out' | 'unreachable' | 'expired' | 'development' | 'hardware';

export interface PlatformLineInput {
  signedIn: boolean;
  platform: VerifiedPlatform | null;
  /** The record is within its evidence window. */
  fresh: boolean;
  /** The last check could not reach the gateway. */
  unreachable: boolean;
}

/** The line's state, or null when there is no platform record to speak of. */
export function platformLineState(input: PlatformLineInput): PlatformLineState | null {
  if (!input.signedIn) return 'signed_out';
  if (!input.platform) return null;
  if (input.unreachable) return 'unreachable';
  if (!input.fresh) return 'expired';
  return isDevelopmentPlatform(input.platform) ? 'development' : 'hardware';
}

export const PLATFORM_LINE_KEYS: Record<PlatformLineState, TranslationKey> = {
  signed_out: 'confidential.platformLineSignedOut',
  unreachable: 'confidential.platformLineUnreachable',
  expired: 'confidential.platformLineExpired',
  development: 'confidential.platformLineDevelopment',
  hardware: 'confidential.platformTrustVerified',
};
