// The gateway's own platform trust: before any engine is trusted, the gateway's build must be on
// the signed platform-binaries list, its launch digest on the golden list, and its attestation
// quote must pass. The verified record (platformRecord) is kept for a day and re-confirmed cheaply
// by asking the gateway for its current build hash. While a gateway is being replaced its new
// build may not be published yet, so that case is retried every 3 seconds, up to 30 times.
import { logSecurityEvent } from '@/diagnostics/securityEvents';
import { hostSettings } from '@/shell/hostSettings';
import type { EngineTrustBundle } from './engineTrustRecords';
import { sleepMs, type Sleeper } from './engineTrustBundle';
import {
  checkProductionEvidence,
  MAX_QUOTE_AGE_MS,
  verifyMockQuoteEvidence,
  type EnginePolicy,
} from './epochEvidence';
import {
  assertAnyGoldenPin,
  assertMandatoryGoldenPin,
  goldenCodeHashDisagreement,
  isGoldenDigestsUnavailable,
} from './goldenDigests';
import { launchDigestFromSnpQuote, verifySnpWithCollateralLocally } from './localSnpVerify';
import {
  admissibleGatewayReleases,
  enginePolicyFromManifest,
  findGatewayRelease,
  isPlatformManifestHardError,
  loadPlatformBinariesManifest,
  releaseGoldenPins,
  type PlatformBinariesManifest,
} from './platformBinaries';
import { fetchPlatformAttestation, sameBuild } from './platformAttestation';
import {
  clearVerifiedPlatform,
  isPlatformRecordFresh,
  isPlatformTrustError,
  loadVerifiedPlatform,
  PLATFORM_TRUST_MAX_AGE_MS,
  PlatformTrustError,
  type PlatformAttestationReply,
  type VerifiedPlatform,
} from './platformRecord';
import { lowerTrimmed, trimmed } from './trustBytes';
import { isTransportFailure, normalisedV1Base } from './trustHttp';

export { fetchPlatformAttestation, isStoredPlatformStillValid } from './platformAttestation';
export {
  clearVerifiedPlatform,
  isPlatformRecordFresh,
  isPlatformTrustError,
  loadVerifiedPlatform,
  PLATFORM_TRUST_MAX_AGE_MS,
  PLATFORM_TRUST_REASONS,
  PlatformTrustError,
  saveVerifiedPlatform,
  VERIFIED_PLATFORM_STORAGE_KEY,
  type PlatformAttestationReply,
  type VerifiedPlatform,
} from './platformRecord';

export const PLATFORM_RETRY_ATTEMPTS = 30;
export const PLATFORM_RETRY_DELAY_MS = 3_000;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// ---- One verification ----

export interface PlatformVerifyOptions {
  gatewayBaseUrl?: string;
  manifestUrl?: string;
  retryOnUnpublished?: boolean;
  onRetry?: (attempt: number, reason: string) => void;
  sleeper?: Sleeper;
  now?: () => number;
}

/** The stand-in bundle whose evidence the engine checks can read; nothing is sealed to it. */
function substituteBundle(reply: PlatformAttestationReply, now: number): EngineTrustBundle {
  return {
    engine_id: trimmed(reply.gateway_id),
    epoch_id: 'platform',
    not_before: trimmed(reply.issued_at),
    not_after: new Date(now + PLATFORM_TRUST_MAX_AGE_MS).toISOString(),
    hybrid: {
      kex: 'X25519MLKEM768',
      mlkem_encapsulation_key: 'A'.repeat(1184),
      x25519_public: 'A'.repeat(43),
    },
    identity: {
      ed25519_public: trimmed(reply.identity?.ed25519_public),
      identity_signature: 'A'.repeat(86),
    },
    ...(reply.attestation ? { attestation: reply.attestation } : {}),
    gateway_cached_at: trimmed(reply.issued_at),
  };
}

interface GoldenOutcome {
  goldenVersion?: string;
  launchDigest?: string;
  appVerityRoot?: string;
}

async function checkGatewayGoldenPin(
  reply: PlatformAttestationReply,
  release: { version?: string },
  versions: string[],
  now: number,
): Promise<GoldenOutcome> {
  const cpu = reply.attestation?.cpu_tee;
  try {
    if (lowerTrimmed(cpu?.kind) === 'sev-snp') {
      const digest = await launchDigestFromSnpQuote(trimmed(cpu?.quote));
      if (!digest) throw new Error('gateway quote carries no readable SNP MEASUREMENT');
      const pin = await assertMandatoryGoldenPin({
        role: 'gateway',
        goldenVersions: versions,
        measurement: { kind: 'launch_digest', launch_digest: digest },
        requireSignature: true,
        nowMs: now,
      });
      const disagreement = goldenCodeHashDisagreement({
        golden: pin.release,
        releaseVersion: trimmed(release.version),
        declaredBinarySha256: trimmed(reply.build?.binary_sha256),
      });
      if (disagreement) throw new Error(disagreement);
      return goldenFields(pin.release, pin.matchedGoldenVersion, digest);
    }
    if (versions.length === 0) return {};
    const pin = await assertAnyGoldenPin({
      role: 'gateway',
      goldenVersions: versions,
      requireSignature: true,
      nowMs: now,
    });
    return goldenFields(pin.release, pin.matchedGoldenVersion, trimmed(pin.release.launch_digest));
  } catch (error) {
    throw new PlatformTrustError(
      isGoldenDigestsUnavailable(error) ? 'golden_digests_unavailable' : 'golden_digests_mismatch',
      messageOf(error),
    );
  }
}

function goldenFields(
  release: { golden_version?: string; app_verity_root?: string },
  matched: string | undefined,
  launchDigest: string,
): GoldenOutcome {
  const out: GoldenOutcome = {};
  const version = trimmed(matched) || trimmed(release.golden_version);
  if (version) out.goldenVersion = version;
  if (launchDigest) out.launchDigest = launchDigest;
  const verity = trimmed(release.app_verity_root);
  if (verity) out.appVerityRoot = verity;
  return out;
}

async function checkGatewayEvidence(
  reply: PlatformAttestationReply,
  policy: EnginePolicy,
  now: number,
): Promise<'hardware' | 'development'> {
  const bundle = substituteBundle(reply, now);
  const mock = await verifyMockQuoteEvidence(bundle, policy, '', now, {
    skipTlsCertBinding: true,
    skipIdentitySignature: true,
    skipGpuVerification: true,
    mockQuoteKey: hostSettings().developmentMockQuoteKey,
  });
  if (mock.ok) return 'development';
  if (mock.reason !== 'invalid_cpu_quote')
    throw new PlatformTrustError('attestation_failed', mock.reason);
  const cpu = reply.attestation?.cpu_tee;
  const vcek = trimmed(cpu?.endorsement?.vcek_der_b64);
  if (lowerTrimmed(cpu?.kind) === 'sev-snp' && vcek !== '') {
    const verdict = await verifySnpWithCollateralLocally({
      quoteB64: trimmed(cpu?.quote),
      vcekDerB64: vcek,
    });
    if (verdict.status === 'verified') {
      const check = checkProductionEvidence(
        reply.attestation,
        policy,
        {
          engineBinarySha256: trimmed(reply.build?.binary_sha256),
          vllmBinarySha256: '',
          quoteTime: trimmed(reply.issued_at),
        },
        now,
        { skipGpuVerification: true, skipSecondaryMeasurement: true },
      );
      if (!check.ok) throw new PlatformTrustError('attestation_failed', check.reason);
      return 'hardware';
    }
    if (verdict.status === 'failed') {
      throw new PlatformTrustError(
        'attestation_failed',
        `Local SNP quote verify failed: ${verdict.error}`,
      );
    }
  }
  throw new PlatformTrustError(
    'local_quote_required',
    'Local hardware quote verification is required; gateway-asserted fallback is disabled',
  );
}

async function verifyPlatformOnce(options: PlatformVerifyOptions): Promise<VerifiedPlatform> {
  const gatewayBaseUrl = options.gatewayBaseUrl ?? '';
  const now = (options.now ?? Date.now)();
  let manifest: PlatformBinariesManifest;
  try {
    manifest = await loadPlatformBinariesManifest({
      gatewayBaseUrl,
      ...(options.manifestUrl ? { url: options.manifestUrl } : {}),
    });
  } catch (error) {
    const message = messageOf(error);
    throw new PlatformTrustError(
      isTransportFailure(error)
        ? 'gateway_unreachable'
        : isPlatformManifestHardError(message)
          ? 'platform_manifest_unverified'
          : 'manifest_fetch_failed',
      message,
    );
  }
  let reply: PlatformAttestationReply;
  try {
    reply = await fetchPlatformAttestation(gatewayBaseUrl);
  } catch (error) {
    if (isPlatformTrustError(error)) throw error;
    throw new PlatformTrustError(
      isTransportFailure(error) ? 'gateway_unreachable' : 'platform_fetch_failed',
      messageOf(error),
    );
  }
  const hash = lowerTrimmed(reply.build?.binary_sha256);
  const found = findGatewayRelease(manifest, hash, now);
  if (!found) {
    throw new PlatformTrustError(
      'gateway_hash_not_published',
      `Hash ${hash.slice(0, 16)}… is not in manifest active or retired grace list`,
    );
  }
  const golden = await checkGatewayGoldenPin(
    reply,
    found.release,
    releaseGoldenPins(found.release),
    now,
  );
  const gatewayHashes = new Set(
    admissibleGatewayReleases(manifest, now).map((e) => lowerTrimmed(e.binarySha256)),
  );
  const policy: EnginePolicy = {
    policyId: trimmed(reply.policy_id) || enginePolicyFromManifest(manifest, now).policyId,
    allowedEngineBinarySha256: gatewayHashes,
    allowedVllmBinarySha256: gatewayHashes,
    maxQuoteAgeMs: MAX_QUOTE_AGE_MS,
  };
  const evidence = await checkGatewayEvidence(reply, policy, now);
  return {
    evidence,
    gatewayId: trimmed(reply.gateway_id),
    buildVersion: trimmed(reply.build?.version),
    gatewayBinarySha256: hash,
    policyId: policy.policyId,
    manifestUrl:
      trimmed(reply.published_manifest_url) ||
      `${normalisedV1Base(gatewayBaseUrl)}/platform/binaries/manifest`,
    verifiedAt: (options.now ?? Date.now)(),
    cpuKind: trimmed(reply.attestation?.cpu_tee?.kind),
    publishedManifest: manifest,
    gatewayReleaseSource: found.source,
    ...golden,
  };
}

const RETRIED_REASONS = new Set([
  'gateway_hash_not_published',
  'manifest_fetch_failed',
  'platform_fetch_failed',
]);

/** A full verification, retried while the gateway's build is not yet published. */
export async function verifyPlatformTrust(
  options: PlatformVerifyOptions = {},
): Promise<VerifiedPlatform> {
  const attempts = options.retryOnUnpublished === false ? 1 : PLATFORM_RETRY_ATTEMPTS;
  let lastError: unknown = null;
  try {
    for (let attempt = 1; attempt <= attempts; attempt += 1) {
      try {
        const record = await verifyPlatformOnce(options);
        logSecurityEvent('platform_trust_verified', {
          gatewayId: record.gatewayId,
          policyId: record.policyId,
          buildVersion: record.buildVersion,
          cpuKind: record.cpuKind,
          goldenVersion: record.goldenVersion,
          gatewayReleaseSource: record.gatewayReleaseSource,
        });
        return record;
      } catch (error) {
        lastError = error;
        if (!isPlatformTrustError(error) || !RETRIED_REASONS.has(error.reason)) throw error;
        if (attempt === attempts) break;
        options.onRetry?.(attempt, error.reason);
        await sleepMs(PLATFORM_RETRY_DELAY_MS, options.sleeper);
      }
    }
    if (isPlatformTrustError(lastError) && lastError.reason === 'gateway_hash_not_published') {
      throw new PlatformTrustError('gateway_hash_updating', lastError.message);
    }
    throw lastError;
  } catch (error) {
    logSecurityEvent('platform_trust_failed', {
      reason: isPlatformTrustError(error) ? error.reason : 'unexpected_error',
    });
    throw error;
  }
}

/**
 * The stored record when it is fresh and the gateway still runs the same build (one attestation
 * request), else a full verification. The caller stores the result.
 */
export async function ensurePlatformTrust(
  options: PlatformVerifyOptions & { stored?: VerifiedPlatform | null } = {},
): Promise<VerifiedPlatform> {
  const stored = options.stored ?? loadVerifiedPlatform();
  if (isPlatformRecordFresh(stored, (options.now ?? Date.now)())) {
    try {
      const reply = await fetchPlatformAttestation(options.gatewayBaseUrl ?? '');
      if (sameBuild(reply, stored)) return stored;
      clearVerifiedPlatform();
    } catch {
      // the full verification below reports the failure
    }
  }
  return verifyPlatformTrust(options);
}
