// The full client-side verification of an engine from its trust bundle: epoch window, signed
// platform-binaries list, golden digests, hardware report (checked on this machine), code-host
// releases, and a fresh challenge whose REPORT_DATA binds the nonce and the epoch keys. It loads
// with the trust checks; the gate (engineTrustGate) calls it when stored trust cannot be re-used.
import { logSecurityEvent } from '@/diagnostics/securityEvents';
import { hostSettings } from '@/shell/hostSettings';
import { verifyComponentReleases } from './componentReleases';
import {
  CHALLENGE_BINDING_REASONS,
  EngineChallengeError,
  runEngineChallenge,
} from './engineChallenge';
import {
  EngineTrustError,
  isEngineTrustError,
  type EngineTrustBundle,
  type SignatureEvidence,
  type VerifiedEngineTrust,
} from './engineTrustRecords';
import {
  assertEpochBounds,
  buildProductionEvidence,
  checkEpochEvidenceWindow,
  checkProductionEvidence,
  cpuLocallyVerifiedEntry,
  EpochBoundsError,
  epochPolicy,
  normaliseTrustReason,
  verifyMockQuoteEvidence,
} from './epochEvidence';
import {
  assertMandatoryGoldenPin,
  goldenCodeHashDisagreement,
  isGoldenDigestsUnavailable,
  type LoadedGoldenManifest,
} from './goldenDigests';
import { launchDigestFromSnpQuote, verifySnpWithCollateralLocally } from './localSnpVerify';
import {
  enginePolicyFromManifest,
  findActiveEngineRelease,
  isPlatformManifestHardError,
  loadPlatformBinariesManifest,
  releaseGoldenPins,
  type ReleaseEntry,
} from './platformBinaries';
import { lowerTrimmed, trimmed } from './trustBytes';
import { isTrustNetworkError } from './trustHttp';

export interface VerifyEngineTrustInput {
  bundle: EngineTrustBundle;
  tlsClientCertSha256?: string;
  models?: string[];
  skipTlsCertBinding?: boolean;
  gatewayBaseUrl?: string;
  manifestUrl?: string;
  verifyComponentGithubReleases?: boolean;
  skipEngineChallenge?: boolean;
  /** Replaces the golden digests loader (tests). */
  loadGolden?: () => Promise<LoadedGoldenManifest>;
  now?: () => number;
}

const EPOCH_BOUND_REASONS: Record<string, string> = {
  epoch_expired: 'epoch_expired',
  epoch_lifetime_too_long: 'epoch_expired',
  epoch_not_before_in_future: 'epoch_expired',
  epoch_window_mismatch: 'epoch_evidence_invalid',
};

function compareVersionTriples(a: string, b: string): number {
  const triple = (text: string) => {
    const match = /^v?(\d+)\.(\d+)\.(\d+)/.exec(text);
    return match ? Number(match[1]) * 1_000_000 + Number(match[2]) * 1000 + Number(match[3]) : null;
  };
  const x = triple(a);
  const y = triple(b);
  return x === null || y === null ? 0 : x - y;
}

/** The engine golden pin; nothing for an engine that is not an SEV-SNP guest. */
export async function assertEngineGoldenPin(
  bundle: EngineTrustBundle,
  entry: ReleaseEntry,
  options: { load?: () => Promise<LoadedGoldenManifest> } = {},
): Promise<{ goldenVersion: string; launchDigest: string; appVerityRoot?: string } | null> {
  if (lowerTrimmed(bundle.attestation?.cpu_tee?.kind) !== 'sev-snp') return null;
  try {
    const launchDigest = await launchDigestFromSnpQuote(bundle.attestation?.cpu_tee?.quote ?? '');
    if (!launchDigest) throw new Error('engine quote carries no readable SNP MEASUREMENT');
    const pinned = await assertMandatoryGoldenPin({
      role: 'engine',
      goldenVersions: releaseGoldenPins(entry),
      measurement: { kind: 'launch_digest', launch_digest: launchDigest },
      requireSignature: true,
      ...(options.load ? { load: options.load } : {}),
    });
    const disagreement = goldenCodeHashDisagreement({
      golden: pinned.release,
      releaseVersion: trimmed(entry.version),
      declaredBinarySha256: trimmed(bundle.attestation?.engine?.binary_sha256),
    });
    if (disagreement) throw new Error(disagreement);
    const appVerityRoot = trimmed(pinned.release.app_verity_root);
    return {
      goldenVersion: pinned.matchedGoldenVersion ?? trimmed(pinned.release.golden_version),
      launchDigest,
      ...(appVerityRoot === '' ? {} : { appVerityRoot }),
    };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    throw new EngineTrustError(
      isGoldenDigestsUnavailable(error) || message.includes('golden_digests_unavailable')
        ? 'golden_digests_unavailable'
        : 'golden_digests_mismatch',
      message,
    );
  }
}

function usesMainlandGateway(gatewayBaseUrl: string): boolean {
  const base = gatewayBaseUrl.toLowerCase();
  return base.includes('//cn.') || base.includes('.cn.');
}

async function verifyEvidence(
  bundle: EngineTrustBundle,
  policy: ReturnType<typeof enginePolicyFromManifest>,
  input: VerifyEngineTrustInput,
  now: number,
): Promise<SignatureEvidence> {
  const settings = hostSettings();
  const mock = await verifyMockQuoteEvidence(bundle, policy, input.tlsClientCertSha256 ?? '', now, {
    skipTlsCertBinding: input.skipTlsCertBinding ?? true,
    requireEpochEvidence: true,
    mockQuoteKey: settings.developmentMockQuoteKey,
  });
  if (mock.ok) return mock.evidence;
  if (mock.reason !== 'invalid_cpu_quote') {
    throw new EngineTrustError(normaliseTrustReason(mock.reason), mock.reason);
  }
  const cpu = bundle.attestation?.cpu_tee;
  const vcek = cpu?.endorsement?.vcek_der_b64;
  const localRequired = () =>
    new EngineTrustError(
      'local_quote_required',
      'Local hardware quote verification is required; gateway-asserted fallback is disabled',
    );
  if (lowerTrimmed(cpu?.kind) !== 'sev-snp' || !vcek) throw localRequired();
  const verdict = await verifySnpWithCollateralLocally({
    quoteB64: cpu?.quote ?? '',
    vcekDerB64: vcek,
    rejectDebug: true,
  });
  if (verdict.status === 'failed') {
    throw new EngineTrustError('verify_failed', `Local SNP quote verify failed: ${verdict.error}`);
  }
  if (verdict.status === 'unavailable') throw localRequired();
  const quoteTime = trimmed(bundle.gateway_cached_at);
  const production = checkProductionEvidence(
    bundle.attestation,
    policy,
    {
      engineBinarySha256: trimmed(bundle.attestation?.engine?.binary_sha256),
      vllmBinarySha256: trimmed(bundle.attestation?.vllm?.binary_sha256),
      quoteTime,
    },
    now,
  );
  if (!production.ok)
    throw new EngineTrustError(normaliseTrustReason(production.reason), production.reason);
  const epoch = await checkEpochEvidenceWindow(bundle, now);
  if (!epoch.ok) throw new EngineTrustError(normaliseTrustReason(epoch.reason), epoch.reason);
  const evidence = buildProductionEvidence(bundle.attestation, quoteTime, epoch.via);
  evidence.signatures = evidence.signatures.map((entry) =>
    entry.signer === 'amd' ? cpuLocallyVerifiedEntry(verdict.productName) : entry,
  );
  return evidence;
}

async function runVerification(input: VerifyEngineTrustInput): Promise<VerifiedEngineTrust> {
  const clock = input.now ?? Date.now;
  const bundle = input.bundle;
  const gatewayBaseUrl = input.gatewayBaseUrl ?? '';
  try {
    assertEpochBounds(bundle, epochPolicy, clock());
  } catch (error) {
    if (error instanceof EpochBoundsError) {
      throw new EngineTrustError(
        EPOCH_BOUND_REASONS[error.reason] ?? 'verify_failed',
        error.message,
      );
    }
    throw error;
  }
  let manifest;
  try {
    manifest = await loadPlatformBinariesManifest({
      gatewayBaseUrl,
      ...(input.manifestUrl ? { url: input.manifestUrl } : {}),
    });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    throw new EngineTrustError(
      isTrustNetworkError(error)
        ? 'gateway_unreachable'
        : isPlatformManifestHardError(message)
          ? 'platform_manifest_unverified'
          : 'verify_failed',
      message,
    );
  }
  const attestation = bundle.attestation;
  const entry = findActiveEngineRelease({
    manifest,
    engineBinarySha256: trimmed(attestation?.engine?.binary_sha256),
    engineVersion: trimmed(attestation?.engine?.version),
  });
  if (!entry) {
    throw new EngineTrustError(
      'engine_hash_not_published',
      'Engine measurements are not in platform-binaries.json active list',
    );
  }
  const g = trimmed(attestation?.engine?.version);
  const v = trimmed(entry.version);
  const sameBinary =
    lowerTrimmed(entry.binarySha256) === lowerTrimmed(attestation?.engine?.binary_sha256);
  if (g !== v && !(sameBinary && compareVersionTriples(g, v) > 0)) {
    throw new EngineTrustError(
      'engine_version_mismatch',
      `Attestation engine version ${g} does not match manifest release ${v}`,
    );
  }
  const golden = await assertEngineGoldenPin(
    bundle,
    entry,
    input.loadGolden ? { load: input.loadGolden } : {},
  );
  const policy = enginePolicyFromManifest(manifest, clock());
  const evidence = await verifyEvidence(bundle, policy, input, clock());
  const runReleases = input.verifyComponentGithubReleases ?? !usesMainlandGateway(gatewayBaseUrl);
  const githubComponentTrust = runReleases
    ? await verifyComponentReleases(attestation, entry)
    : undefined;
  const kiv = attestation?.kiv;
  if (kiv) {
    const entryKiv = trimmed(entry.kivVersion);
    if (entryKiv !== '' && entryKiv !== trimmed(kiv.version)) {
      throw new EngineTrustError(
        'engine_version_mismatch',
        `Attestation KIV version ${trimmed(kiv.version)} does not match manifest ${entryKiv}`,
      );
    }
    const entrySha = lowerTrimmed(entry.kivGitSha);
    if (entrySha !== '' && entrySha !== lowerTrimmed(kiv.git_sha)) {
      throw new EngineTrustError(
        'engine_version_mismatch',
        `Attestation KIV git_sha ${trimmed(kiv.git_sha).slice(0, 12)}… does not match manifest`,
      );
    }
  }
  if (!input.skipEngineChallenge) {
    try {
      await runEngineChallenge({
        gatewayBaseUrl,
        engineId: bundle.engine_id,
        epochId: bundle.epoch_id,
        requireLocalQuote: hostSettings().requireLocalQuote,
        expect: {
          bundle,
          policyId: trimmed(attestation?.cpu_tee?.policy_id) || policy.policyId,
          ...(golden?.launchDigest ? { launchDigest: golden.launchDigest } : {}),
        },
        now: clock,
      });
    } catch (error) {
      // The challenge never reached the engine, or its answer never arrived: a network fault.
      if (isTrustNetworkError(error))
        throw new EngineTrustError('gateway_unreachable', error.message);
      const message =
        error instanceof EngineChallengeError
          ? `${error.reason}: ${error.message}`
          : error instanceof Error
            ? error.message
            : String(error);
      // A live answer about another bundle is told apart from one that did not answer at all.
      const binding =
        error instanceof EngineChallengeError &&
        (CHALLENGE_BINDING_REASONS as readonly string[]).includes(error.reason);
      throw new EngineTrustError(binding ? 'challenge_mismatch' : 'challenge_failed', message);
    }
  }
  const summary: VerifiedEngineTrust = {
    engineId: bundle.engine_id,
    epochId: bundle.epoch_id,
    notBefore: bundle.not_before ?? '',
    notAfter: bundle.not_after ?? '',
    verifiedAt: clock(),
    models: input.models ?? [],
    policyId: policy.policyId,
    attestation: {
      cpuKind: attestation?.cpu_tee?.kind ?? '',
      engineVersion: attestation?.engine?.version ?? '',
      engineBinarySha256: attestation?.engine?.binary_sha256 ?? '',
      vllmVersion: attestation?.vllm?.version ?? '',
      vllmBinarySha256: attestation?.vllm?.binary_sha256 ?? '',
      gpuKind: attestation?.gpu_tee?.kind ?? '',
      ...(golden ?? {}),
      ...(kiv
        ? {
            kivVersion: kiv.version,
            kivGitSha: kiv.git_sha,
            kivLibkivFfiSha256: kiv.libkiv_ffi_sha256,
          }
        : {}),
      ...(attestation?.brantel
        ? {
            brantelVersion: attestation.brantel.version,
            brantelGitSha: attestation.brantel.git_sha,
            brantelLibSha256: attestation.brantel.lib_brantel_sha256,
          }
        : {}),
    },
    signatureEvidence: evidence,
    trustBundle: bundle,
  };
  if (githubComponentTrust) summary.githubComponentTrust = githubComponentTrust;
  return summary;
}

/** The full client-side verification; the security log records which step failed. */
export async function verifyEngineTrustClient(
  input: VerifyEngineTrustInput,
): Promise<VerifiedEngineTrust> {
  try {
    const summary = await runVerification(input);
    logSecurityEvent('engine_trust_verified', {
      engineId: summary.engineId,
      epochId: summary.epochId,
      policyId: summary.policyId,
      goldenVersion: summary.attestation.goldenVersion,
      cpuKind: summary.attestation.cpuKind,
      engineVersion: summary.attestation.engineVersion,
    });
    return summary;
  } catch (error) {
    logSecurityEvent('engine_trust_failed', {
      engineId: input.bundle?.engine_id,
      epochId: input.bundle?.epoch_id,
      reason: isEngineTrustError(error) ? error.reason : 'unexpected_error',
    });
    throw error;
  }
}
