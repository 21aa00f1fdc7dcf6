// The gate in front of every sealed request. A request is sealed only to keys this gate vouched
// for: it re-uses a stored summary for up to five minutes, otherwise fetches the engine's bundle
// and, when the epoch, the keys or the 24-hour age demand it, verifies the engine again from its
// evidence (engineVerification, loaded with the trust checks on first use; a failed load fails
// the seal like any failed check).
import { logSecurityEvent } from '@/diagnostics/securityEvents';
import type {
  EngineTrustGate,
  EngineTrustGateResult,
  FreshTrustOptions,
  VerifiedEnginePayload,
} from '@/channel/engineTrustSeam';
import { engineIdentityFromTrustBundle } from '@/channel/kivEnvelope';
import type { VerifyEngineTrustInput } from './engineVerification';
import {
  EngineTrustError,
  type EngineTrustBundle,
  type VerifiedEngineTrust,
} from './engineTrustRecords';
import {
  assertBundleForEngine,
  fetchEngineTrustBundle,
  invalidateCachedEngineTrustBundle,
} from './engineTrustBundle';
import { loadTrustChecks, type LoadedTrustChecks } from './loadTrustChecks';
import { epochUsageSigningKey } from './snpQuoteWrapper';
import { decideEngineTrust, type TrustFacts } from './engineTrustDecision';
import {
  isVerifiedTrustStored,
  loadVerifiedEngineTrust,
  saveVerifiedEngineTrust,
} from './storedEngineTrust';

export type { VerifyEngineTrustInput } from './engineVerification';

export { EngineTrustError, fetchEngineTrustBundle, invalidateCachedEngineTrustBundle };

export {
  canUseStoredTrustBundleForEncrypt,
  engineTrustNeedsReverify,
  isVerifiedTrustStillValid,
  TRUST_ENCRYPT_SKIP_MAX_AGE_MS,
} from './engineTrustDecision';

export function confidentialEngineChallengeEnabled(): boolean {
  return true;
}

/** What the gate hands the seal: the engine's identity as the channel reads it, and the bundle. */
export function verifiedEnginePayloadFromBundle(bundle: EngineTrustBundle): VerifiedEnginePayload {
  return { ...engineIdentityFromTrustBundle(bundle), trust: bundle };
}

/** The full client-side verification; the security log records which step failed. */
export async function verifyEngineTrustClient(
  input: VerifyEngineTrustInput,
): Promise<VerifiedEngineTrust> {
  let checks: LoadedTrustChecks;
  try {
    checks = await loadTrustChecks();
  } catch (error) {
    logSecurityEvent('engine_trust_failed', {
      engineId: input.bundle?.engine_id,
      epochId: input.bundle?.epoch_id,
      reason: 'trust_checks_unavailable',
    });
    throw error;
  }
  return checks.verifyEngineTrustClient(input);
}

export interface GateOptions extends FreshTrustOptions {
  /** Replaces the full verification (tests). */
  verify?: (input: VerifyEngineTrustInput) => Promise<VerifiedEngineTrust>;
  fetchBundle?: typeof fetchEngineTrustBundle;
  /** Whether the summary is still in the store (default: the page's store). */
  isStored?: (summary: VerifiedEngineTrust) => boolean;
  now?: () => number;
}

/**
 * Seals only to trust the decision allows: the stored summary as it is (within five minutes), a
 * bundle fetched again that is the verified one with at most its window moved (the roll), or a
 * bundle that has just passed the full verification. Another engine's bundle is refused.
 */
export async function requireFreshEngineTrustForEncrypt(
  gatewayBaseUrl: string,
  engineId: string,
  stored: VerifiedEngineTrust | null,
  options: GateOptions = {},
): Promise<EngineTrustGateResult> {
  const clock = options.now ?? Date.now;
  if (!stored) throw new EngineTrustError('verify_failed', 'engine trust not verified');
  const facts = (bundle: EngineTrustBundle): TrustFacts => ({
    engineId,
    summary: stored,
    bundle,
    now: clock(),
    stored: (options.isStored ?? isVerifiedTrustStored)(stored),
  });
  if (!options.forceRefresh && decideEngineTrust('seal_stored', facts(stored.trustBundle)).ok) {
    return {
      summary: stored,
      verifiedEngine: verifiedEnginePayloadFromBundle(stored.trustBundle),
      reverified: false,
    };
  }
  const bundle = assertBundleForEngine(
    await (options.fetchBundle ?? fetchEngineTrustBundle)(gatewayBaseUrl, engineId),
    engineId,
  );
  const decision = decideEngineTrust('seal_fetched', facts(bundle));
  if (!decision.ok) {
    logSecurityEvent('engine_trust_reverify', {
      engineId,
      epochId: bundle.epoch_id,
      condition: decision.failed,
    });
    const summary = await (options.verify ?? verifyEngineTrustClient)({
      bundle,
      tlsClientCertSha256: options.tlsClientCertSha256 ?? '',
      models: options.models ?? stored.models,
      skipTlsCertBinding: true,
      gatewayBaseUrl,
    });
    assertBundleForEngine(summary.trustBundle, engineId);
    return { summary, verifiedEngine: verifiedEnginePayloadFromBundle(bundle), reverified: true };
  }
  const rolled: VerifiedEngineTrust = {
    ...stored,
    notBefore: bundle.not_before ?? '',
    notAfter: bundle.not_after ?? '',
    trustBundle: bundle,
  };
  return {
    summary: rolled,
    verifiedEngine: verifiedEnginePayloadFromBundle(bundle),
    reverified: false,
  };
}

/** The gate the confidential channel calls before every seal. */
export const pageEngineTrustGate: EngineTrustGate = {
  requireFreshEngineTrustForEncrypt: (base, engineId, stored, options) =>
    requireFreshEngineTrustForEncrypt(base, engineId, stored, options),
  loadVerifiedEngineTrust: (engineId) => loadVerifiedEngineTrust(engineId),
  storeVerifiedEngineTrust: (summary) => saveVerifiedEngineTrust(summary),
  invalidateCachedEngineTrustBundle: (base, engineId) =>
    invalidateCachedEngineTrustBundle(base, engineId),
  fetchEngineTrustBundle: (base, engineId, options) =>
    fetchEngineTrustBundle(
      base,
      engineId,
      options.onRetry ? { onRetry: (attempt) => options.onRetry?.(attempt) } : {},
    ),
  verifyEngineTrustClient: (bundle, options) => verifyEngineTrustClient({ bundle, ...options }),
  epochUsageSigningKey,
};

/**
 * The usable stored summary of the engine, or a full verification from a freshly fetched bundle,
 * stored before it is returned: what must happen once before the first sealed request to an
 * engine (the gate itself never verifies an engine it has no summary for).
 */
export async function ensureVerifiedEngineTrust(
  gatewayBaseUrl: string,
  engineId: string,
  options: {
    models?: string[];
    onTrustFetchRetry?: (attempt: number) => void;
    now?: () => number;
  } = {},
): Promise<{ summary: VerifiedEngineTrust; reverified: boolean }> {
  const stored = loadVerifiedEngineTrust(engineId, (options.now ?? Date.now)());
  if (stored) return { summary: stored, reverified: false };
  invalidateCachedEngineTrustBundle(gatewayBaseUrl, engineId);
  const bundle = await fetchEngineTrustBundle(
    gatewayBaseUrl,
    engineId,
    options.onTrustFetchRetry ? { onRetry: (attempt) => options.onTrustFetchRetry?.(attempt) } : {},
  );
  const summary = await verifyEngineTrustClient({
    bundle,
    tlsClientCertSha256: '',
    ...(options.models ? { models: options.models } : {}),
    skipTlsCertBinding: true,
    gatewayBaseUrl,
    ...(options.now ? { now: options.now } : {}),
  });
  saveVerifiedEngineTrust(summary);
  return { summary, reverified: true };
}
