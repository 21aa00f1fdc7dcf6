// The gateway's attestation for a fresh nonce, and the cheap re-confirmation that the gateway
// still runs the verified build (one attestation request): the send's fast path and the full
// platform check use it.
import { bytesToHex, lowerTrimmed } from './trustBytes';
import { gatewayHeaders, normalisedV1Base, trustRequest } from './trustHttp';
import {
  isPlatformRecordFresh,
  loadVerifiedPlatform,
  PlatformTrustError,
  type PlatformAttestationReply,
  type VerifiedPlatform,
} from './platformRecord';

function freshNonceHex(): string {
  const source = globalThis.crypto;
  if (!source || typeof source.getRandomValues !== 'function') {
    throw new PlatformTrustError('verify_failed', 'webcrypto_unavailable_for_nonce');
  }
  return bytesToHex(source.getRandomValues(new Uint8Array(16)));
}

/** The gateway's attestation for a fresh nonce, which it must echo. */
export async function fetchPlatformAttestation(
  gatewayBaseUrl = '',
): Promise<PlatformAttestationReply> {
  const nonce = freshNonceHex();
  const reply = await trustRequest(
    `${normalisedV1Base(gatewayBaseUrl)}/platform/attestation`,
    {
      method: 'POST',
      headers: await gatewayHeaders({
        Accept: 'application/json',
        'Content-Type': 'application/json',
      }),
      credentials: 'include',
      body: JSON.stringify({ nonce }),
    },
    async (response) => {
      if (!response.ok)
        throw new PlatformTrustError('platform_fetch_failed', `HTTP ${response.status}`);
      return (await response.json()) as PlatformAttestationReply;
    },
  );
  if (lowerTrimmed(reply?.challenge_nonce) !== nonce) {
    throw new PlatformTrustError('attestation_failed', 'challenge_nonce_mismatch');
  }
  return reply;
}

export function sameBuild(reply: PlatformAttestationReply, record: VerifiedPlatform): boolean {
  const current = lowerTrimmed(reply.build?.binary_sha256);
  return current !== '' && current === lowerTrimmed(record.gatewayBinarySha256);
}

export async function isStoredPlatformStillValid(
  gatewayBaseUrl: string,
  stored: VerifiedPlatform | null = loadVerifiedPlatform(),
  now: number = Date.now(),
): Promise<boolean> {
  if (!isPlatformRecordFresh(stored, now)) return false;
  try {
    return sameBuild(await fetchPlatformAttestation(gatewayBaseUrl), stored);
  } catch {
    return false;
  }
}
