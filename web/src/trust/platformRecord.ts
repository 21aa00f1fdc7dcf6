// The gateway's verified platform as the page keeps it: the record stored for a day and its failure
// type. The cheap re-confirmation that the gateway still runs the verified build is in
// platformAttestation; the full verification lives in platformTrust and loads with the trust
// checks. The first screen needs only this.
import type { EngineTrustBundle } from './engineTrustRecords';
import type { PlatformBinariesManifest } from './platformBinaries';
import { pageLocalStorage } from './trustText';

export const VERIFIED_PLATFORM_STORAGE_KEY = 'quorvel.confidentialVerifiedPlatform.v1';
export const PLATFORM_TRUST_MAX_AGE_MS = 86_400_000;
export const PLATFORM_TRUST_REASONS = [
  'verify_failed',
  'platform_fetch_failed',
  'gateway_unreachable',
  'attestation_failed',
  'manifest_fetch_failed',
  'platform_manifest_unverified',
  'gateway_hash_not_published',
  'gateway_hash_updating',
  'golden_digests_unavailable',
  'golden_digests_mismatch',
  'local_quote_required',
] as const;

export class PlatformTrustError extends Error {
  readonly reason: string;

  constructor(reason: string, message?: string) {
    super(message === undefined || message === '' ? reason : message);
    this.name = 'PlatformTrustError';
    this.reason = reason;
  }
}

export function isPlatformTrustError(error: unknown): error is PlatformTrustError {
  return (
    error instanceof PlatformTrustError ||
    (error instanceof Error &&
      error.name === 'PlatformTrustError' &&
      typeof (error as { reason?: unknown }).reason === 'string')
  );
}

export interface PlatformAttestationReply {
  challenge_nonce?: string;
  gateway_id?: string;
  build?: { version?: string; binary_sha256?: string };
  attestation?: EngineTrustBundle['attestation'];
  identity?: { ed25519_public?: string };
  issued_at?: string;
  published_manifest_url?: string;
  policy_id?: string;
}

export interface VerifiedPlatform {
  gatewayId: string;
  buildVersion: string;
  gatewayBinarySha256: string;
  policyId: string;
  manifestUrl: string;
  verifiedAt: number;
  cpuKind: string;
  /**
   * What the gateway's quote was checked as: a hardware report verified on this device, or the
   * development stand-in's test quote. A record without it is not counted as hardware.
   */
  evidence?: 'hardware' | 'development';
  publishedManifest: PlatformBinariesManifest;
  gatewayReleaseSource: 'active' | 'retired_grace';
  goldenVersion?: string;
  launchDigest?: string;
  appVerityRoot?: string;
}

/** The platform was verified with development evidence (or says nothing of hardware). */
export function isDevelopmentPlatform(platform: VerifiedPlatform | null | undefined): boolean {
  return !!platform && platform.evidence !== 'hardware';
}

// ---- Stored record ----

export function saveVerifiedPlatform(record: VerifiedPlatform): void {
  try {
    pageLocalStorage()?.setItem(VERIFIED_PLATFORM_STORAGE_KEY, JSON.stringify(record));
  } catch {
    // storage full or refused: the record lives in memory only
  }
}

export function loadVerifiedPlatform(): VerifiedPlatform | null {
  try {
    const text = pageLocalStorage()?.getItem(VERIFIED_PLATFORM_STORAGE_KEY);
    if (!text) return null;
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== 'object' || parsed === null) return null;
    const record = parsed as VerifiedPlatform;
    if (typeof record.verifiedAt !== 'number' || typeof record.gatewayBinarySha256 !== 'string') {
      return null;
    }
    return record;
  } catch {
    return null;
  }
}

export function clearVerifiedPlatform(): void {
  try {
    pageLocalStorage()?.removeItem(VERIFIED_PLATFORM_STORAGE_KEY);
  } catch {
    // nothing stored to clear
  }
}

export function isPlatformRecordFresh(
  record: VerifiedPlatform | null | undefined,
  now: number = Date.now(),
): record is VerifiedPlatform {
  if (!record) return false;
  const age = now - record.verifiedAt;
  return age >= 0 && age <= PLATFORM_TRUST_MAX_AGE_MS;
}
