// Which catalogue text describes a failed platform verification or engine trust check, and the
// message shown for it.
import type { TranslationKey } from '../locales/en';
import type { TranslationKeyLike } from '../locales/i18n';
import { isEngineTrustError } from './engineTrustRecords';
import { isPlatformTrustError } from './platformRecord';
import { isTransportFailure } from './trustHttp';

const platformReasonsWithOwnKey = new Set([
  'platform_fetch_failed',
  'gateway_unreachable',
  'manifest_fetch_failed',
  'attestation_failed',
  'local_quote_required',
  'golden_digests_mismatch',
  'golden_digests_unavailable',
  'verify_failed',
  'platform_manifest_unverified',
]);

/**
 * The key for a platform verification reason. A gateway whose hash is not yet published reads as an
 * update in progress ("pending" while the verification is being retried). A reason this client does
 * not know falls back to the generic platform failure rather than showing a raw key.
 */
export function platformErrorKey(reason: string, retrying = false): TranslationKey {
  if (reason === 'gateway_hash_not_published') {
    return retrying
      ? 'confidential.platformError.gateway_hash_updating_pending'
      : 'confidential.platformError.gateway_hash_updating';
  }
  if (reason === 'gateway_hash_updating') return 'confidential.platformError.gateway_hash_updating';
  if (platformReasonsWithOwnKey.has(reason)) {
    return `confidential.platformError.${reason}` as TranslationKey;
  }
  return 'confidential.platformError.verify_failed';
}

const engineTrustReasonKeys: Readonly<Record<string, TranslationKey>> = {
  trust_fetch_failed: 'confidential.trustError.fetchFailed',
  gateway_unreachable: 'confidential.trustError.gatewayUnreachable',
  epoch_unavailable: 'confidential.trustError.epochUnavailable',
  engine_unhealthy: 'confidential.trustError.engineUnhealthy',
  invalid_cpu_quote: 'confidential.trustError.invalidQuote',
  unsupported_quote_version: 'confidential.trustError.invalidQuote',
  quote_stale: 'confidential.trustError.quoteStale',
  quote_from_future: 'confidential.trustError.quoteFromFuture',
  epoch_expired: 'confidential.trustError.epochExpired',
  invalid_identity_signature: 'confidential.trustError.invalidIdentity',
  ed25519_mismatch: 'confidential.trustError.ed25519Mismatch',
  tls_cert_mismatch: 'confidential.trustError.tlsMismatch',
  engine_hash_not_allowed: 'confidential.trustError.engineHash',
  engine_hash_bundle_mismatch: 'confidential.trustError.engineHash',
  engine_hash_not_published: 'confidential.trustError.engineHash',
  vllm_hash_not_allowed: 'confidential.trustError.vllmHash',
  vllm_hash_bundle_mismatch: 'confidential.trustError.vllmHash',
  vllm_version_mismatch: 'confidential.trustError.vllmVersion',
  engine_version_mismatch: 'confidential.trustError.engineVersion',
  vllm_release_fetch_failed: 'confidential.trustError.vllmRelease',
  vllm_hash_not_on_release: 'confidential.trustError.vllmReleaseHash',
  engine_hash_not_on_release: 'confidential.trustError.engineReleaseHash',
  kiv_hash_not_on_release: 'confidential.trustError.kivReleaseHash',
  brantel_hash_not_on_release: 'confidential.trustError.brantelReleaseHash',
  verdict_not_pass: 'confidential.trustError.verdictFailed',
  invalid_gpu_evidence: 'confidential.trustError.gpuEvidence',
  golden_digests_mismatch: 'confidential.trustError.goldenDigestsMismatch',
  golden_digests_unavailable: 'confidential.trustError.goldenDigestsUnavailable',
  platform_manifest_unverified: 'confidential.trustError.platformManifestUnverified',
  epoch_evidence_invalid: 'confidential.trustError.epochEvidenceInvalid',
  epoch_evidence_required: 'confidential.trustError.epochEvidenceRequired',
  local_quote_required: 'confidential.trustError.localQuoteRequired',
  challenge_failed: 'confidential.trustError.challengeFailed',
  challenge_mismatch: 'confidential.trustError.challengeMismatch',
  engine_mismatch: 'confidential.trustError.engineMismatch',
};

/** The key for an engine trust reason; "verify_failed" and unknown reasons take the generic text. */
export function engineTrustErrorKey(reason: string): TranslationKey {
  return Object.prototype.hasOwnProperty.call(engineTrustReasonKeys, reason)
    ? engineTrustReasonKeys[reason]!
    : 'confidential.trustError.generic';
}

/** Reasons whose own message is worth showing after the translated text. */
const reasonsWithDetail = new Set([
  'engine_version_mismatch',
  'vllm_version_mismatch',
  'golden_digests_mismatch',
  'engine_hash_not_published',
]);

const DETAIL_LIMIT = 280;
const DETAIL_KEEP = 277;

/**
 * The shown text of a platform or engine trust failure: the translated text alone, or for the few
 * reasons that carry useful detail, followed by " (" + the trimmed message + ")" when the message is
 * non-empty and is not the reason code itself; a message past 280 characters keeps its first 277
 * and an ellipsis. Characters are counted as code points, so a cut never splits a surrogate pair.
 */
export function trustFailureText(
  translatedText: string,
  reason: string,
  message: string | null | undefined,
): string {
  if (!reasonsWithDetail.has(reason)) return translatedText;
  const detail = (message ?? '').trim();
  if (detail === '' || detail === reason) return translatedText;
  const chars = Array.from(detail);
  const shown = chars.length > DETAIL_LIMIT ? `${chars.slice(0, DETAIL_KEEP).join('')}…` : detail;
  return `${translatedText} (${shown})`;
}

type Translate = (key: TranslationKeyLike) => string;

/** The reason of a check that could not run because the gateway gave no answer. */
export const UNREACHABLE_REASON = 'gateway_unreachable';

/**
 * The shown text of a failed platform verification: its translated text alone, without the
 * check's own message (a golden-digest tag, a manifest address).
 */
export function platformFailureMessage(t: Translate, reason: string, retrying = false): string {
  return t(platformErrorKey(reason, retrying));
}

export function engineTrustFailureMessage(
  t: Translate,
  reason: string,
  message?: string | null,
): string {
  return trustFailureText(t(engineTrustErrorKey(reason)), reason, message);
}

/**
 * Whether a trust failure is a network fault: the gateway gave no answer, so no check ran. Only
 * these read "could not reach the gateway"; a check that ran and failed keeps its own words.
 */
export function isUnreachableFailure(error: unknown): boolean {
  if (isTransportFailure(error)) return true;
  return (
    (isPlatformTrustError(error) || isEngineTrustError(error)) &&
    error.reason === UNREACHABLE_REASON
  );
}

function collapse(text: string, limit: number): string {
  const chars = Array.from(text.replace(/\s+/g, ' ').trim());
  return chars.length > limit ? `${chars.slice(0, limit).join('')}…` : chars.join('');
}

/** The text any trust failure shows the user. */
export function trustFailureTextOf(error: unknown, t: Translate): string {
  if (isTransportFailure(error)) return t('confidential.trustError.gatewayUnreachable');
  if (isPlatformTrustError(error)) return platformFailureMessage(t, error.reason);
  if (isEngineTrustError(error)) return engineTrustFailureMessage(t, error.reason, error.message);
  return collapse(error instanceof Error ? error.message : String(error), 480);
}
