// The one answer to "may this engine's verified trust be used now?". Every caller (the seal
// gate, the store, the readiness checks and the screens) asks `decideEngineTrust` with the use
// it has in mind; each use is a list of named conditions from one table, and the answer names
// the first condition that does not hold. A bundle fetched again is sealed to without a new
// verification only while everything the verification checked is unchanged: its engine, epoch,
// encryption keys, identity and signing keys, quote, measurement, builds and GPU evidence.
import type { EngineTrustBundle, VerifiedEngineTrust } from './engineTrustRecords';
import { decodeBase64Lenient, parseIsoMs, trimmed } from './trustText';
import { epochUsageSigningKey, wrapperOf } from './snpQuoteWrapper';

/** How long a verified summary is used for sealing without asking the gateway. */
export const TRUST_ENCRYPT_SKIP_MAX_AGE_MS = 300_000;
/** The evidence age limit without a signed override: a day since the full verification. */
export const EVIDENCE_MAX_AGE_MS = 86_400_000;
const WINDOW_SKEW_MS = 300_000;
const NOT_AFTER_GRACE_MS = 60_000;
const SNP_MEASUREMENT = { offset: 144, length: 48 } as const;

let evidenceMaxAgeOverride: number | null = null;

/** The evidence age limit: 24 hours, lowered by a signed platform-binaries manifest. */
export function evidenceMaxAge(): number {
  return evidenceMaxAgeOverride ?? EVIDENCE_MAX_AGE_MS;
}

export function setEvidenceMaxAgeOverride(manifest: { maxEvidenceAgeMs?: unknown } | null): void {
  const raw = manifest?.maxEvidenceAgeMs;
  if (typeof raw !== 'number' || !Number.isFinite(raw) || Math.floor(raw) < 1) {
    evidenceMaxAgeOverride = null;
    return;
  }
  evidenceMaxAgeOverride = Math.min(Math.floor(raw), EVIDENCE_MAX_AGE_MS);
}

/** What a decision is taken over. */
export interface TrustFacts {
  /** The engine the request is for. */
  engineId: string;
  summary: VerifiedEngineTrust;
  /** The bundle a request would be sealed to: the verified one, or one fetched again. */
  bundle: EngineTrustBundle;
  now: number;
  /** The summary is still filed in the store (not revoked, pruned or damaged). */
  stored: boolean;
}

function nonBlank(value: unknown): boolean {
  return typeof value === 'string' && value.trim() !== '';
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/** The summary agrees with the bundle it was verified from. */
export function isVerifiedTrustConsistent(
  summary: VerifiedEngineTrust | null | undefined,
): boolean {
  if (!isObject(summary)) return false;
  const bundle = summary.trustBundle;
  if (!isObject(bundle)) return false;
  if (
    summary.engineId !== bundle.engine_id ||
    summary.epochId !== bundle.epoch_id ||
    summary.notBefore !== bundle.not_before ||
    summary.notAfter !== bundle.not_after
  ) {
    return false;
  }
  const attestation = bundle.attestation;
  const mine = summary.attestation;
  if (!attestation || !mine) return false;
  if (mine.engineBinarySha256 !== attestation.engine?.binary_sha256) return false;
  if (nonBlank(mine.vllmBinarySha256) && mine.vllmBinarySha256 !== attestation.vllm?.binary_sha256)
    return false;
  if (mine.engineVersion !== attestation.engine?.version) return false;
  if (mine.cpuKind !== attestation.cpu_tee?.kind) return false;
  if (
    !nonBlank(bundle.hybrid?.mlkem_encapsulation_key) ||
    !nonBlank(bundle.hybrid?.x25519_public) ||
    !nonBlank(bundle.identity?.ed25519_public)
  ) {
    return false;
  }
  return (
    typeof summary.verifiedAt === 'number' &&
    Number.isFinite(summary.verifiedAt) &&
    summary.verifiedAt > 0
  );
}

/** 0 ≤ now − verifiedAt ≤ the limit (the evidence age limit when none is given). */
export function isVerifiedTrustFresh(
  summary: Pick<VerifiedEngineTrust, 'verifiedAt'>,
  now: number = Date.now(),
  maxAgeMs: number = evidenceMaxAge(),
): boolean {
  const age = now - summary.verifiedAt;
  return age >= 0 && age <= maxAgeMs;
}

function withinWindow(notBeforeText: unknown, notAfterText: unknown, now: number): boolean {
  const notBefore = parseIsoMs(notBeforeText);
  const notAfter = parseIsoMs(notAfterText);
  if (notBefore === null || notAfter === null) return false;
  return notBefore - WINDOW_SKEW_MS <= now && now <= notAfter + WINDOW_SKEW_MS;
}

/** The validity window of a summary, with 300 s of clock skew either side. */
export function isVerifiedTrustStillValid(
  summary: Pick<VerifiedEngineTrust, 'notBefore' | 'notAfter'>,
  now: number = Date.now(),
): boolean {
  return withinWindow(summary.notBefore, summary.notAfter, now);
}

function sameText(a: unknown, b: unknown): boolean {
  return (typeof a === 'string' ? a : '') === (typeof b === 'string' ? b : '');
}

function sameTexts(pairs: [unknown, unknown][]): boolean {
  return pairs.every(([a, b]) => sameText(a, b));
}

/** The hardware MEASUREMENT of the SEV-SNP report the bundle's quote carries, as base64 bytes. */
function reportMeasurement(bundle: EngineTrustBundle): string {
  const report = decodeBase64Lenient(wrapperOf(bundle)?.report_b64);
  const end = SNP_MEASUREMENT.offset + SNP_MEASUREMENT.length;
  if (!report || report.length < end) return '';
  return Array.from(report.subarray(SNP_MEASUREMENT.offset, end)).join(',');
}

function usageKey(bundle: EngineTrustBundle): string {
  return epochUsageSigningKey(bundle) ?? trimmed(bundle.identity?.ed25519_public);
}

type Condition = (facts: TrustFacts) => boolean;

const verified = (f: TrustFacts) => f.summary.trustBundle;

/** Every condition a use may ask for, by name. */
export const TRUST_CONDITIONS = {
  summary_consistent: (f) => isVerifiedTrustConsistent(f.summary),
  engine_asked: (f) => f.summary.engineId === f.engineId && f.bundle.engine_id === f.engineId,
  not_revoked: (f) => f.stored,
  verified_recently: (f) => isVerifiedTrustFresh(f.summary, f.now, TRUST_ENCRYPT_SKIP_MAX_AGE_MS),
  evidence_fresh: (f) => isVerifiedTrustFresh(f.summary, f.now),
  within_window: (f) => withinWindow(f.bundle.not_before, f.bundle.not_after, f.now),
  not_expired: (f) => {
    const notAfter = parseIsoMs(f.summary.notAfter);
    return notAfter !== null && f.now <= notAfter + NOT_AFTER_GRACE_MS;
  },
  same_epoch: (f) => f.bundle.epoch_id === f.summary.epochId,
  same_encryption_keys: (f) =>
    sameTexts([
      [f.bundle.hybrid?.kex, verified(f).hybrid?.kex],
      [f.bundle.hybrid?.mlkem_encapsulation_key, verified(f).hybrid?.mlkem_encapsulation_key],
      [f.bundle.hybrid?.x25519_public, verified(f).hybrid?.x25519_public],
    ]),
  same_identity_key: (f) =>
    sameTexts([
      [f.bundle.identity?.ed25519_public, verified(f).identity?.ed25519_public],
      [f.bundle.identity?.identity_signature, verified(f).identity?.identity_signature],
    ]),
  same_signing_key: (f) => usageKey(f.bundle) === usageKey(verified(f)),
  same_measurement: (f) => reportMeasurement(f.bundle) === reportMeasurement(verified(f)),
  same_quote: (f) => {
    const now = f.bundle.attestation?.cpu_tee;
    const then = verified(f).attestation?.cpu_tee;
    return sameTexts([
      [now?.kind, then?.kind],
      [now?.quote, then?.quote],
      [now?.policy_id, then?.policy_id],
      [now?.verdict, then?.verdict],
      [now?.endorsement?.vcek_der_b64, then?.endorsement?.vcek_der_b64],
    ]);
  },
  same_builds: (f) => {
    const now = f.bundle.attestation;
    const then = verified(f).attestation;
    return sameTexts([
      [now?.engine?.version, then?.engine?.version],
      [now?.engine?.binary_sha256, then?.engine?.binary_sha256],
      [now?.vllm?.version, then?.vllm?.version],
      [now?.vllm?.binary_sha256, then?.vllm?.binary_sha256],
      [now?.kiv?.version, then?.kiv?.version],
      [now?.kiv?.git_sha, then?.kiv?.git_sha],
      [now?.kiv?.libkiv_ffi_sha256, then?.kiv?.libkiv_ffi_sha256],
      [now?.brantel?.version, then?.brantel?.version],
      [now?.brantel?.git_sha, then?.brantel?.git_sha],
      [now?.brantel?.lib_brantel_sha256, then?.brantel?.lib_brantel_sha256],
    ]);
  },
  same_gpu_evidence: (f) => {
    const now = f.bundle.attestation?.gpu_tee;
    const then = verified(f).attestation?.gpu_tee;
    return sameTexts([
      [now?.kind, then?.kind],
      [now?.verdict, then?.verdict],
      [now?.evidence, then?.evidence],
    ]);
  },
} satisfies Record<string, Condition>;

export type TrustConditionName = keyof typeof TRUST_CONDITIONS;

/** What a summary is about to be used for, and the conditions that use needs, in order. */
export const TRUST_USES = {
  /** Seal to the verified bundle itself, asking the gateway nothing. */
  seal_stored: [
    'summary_consistent',
    'engine_asked',
    'not_revoked',
    'verified_recently',
    'within_window',
  ],
  /**
   * Seal to a bundle fetched again without verifying it: only when it is the verified bundle
   * with at most its window moved. Anything else needs the full verification.
   */
  seal_fetched: [
    'summary_consistent',
    'engine_asked',
    'not_revoked',
    'evidence_fresh',
    'same_epoch',
    'same_encryption_keys',
    'same_identity_key',
    'same_signing_key',
    'same_measurement',
    'same_quote',
    'same_builds',
    'same_gpu_evidence',
    'within_window',
  ],
  /** Keep (or hand out) a stored summary. */
  keep: ['summary_consistent', 'engine_asked', 'evidence_fresh', 'not_expired'],
  /** Count the engine as verified on the screens and in the send's readiness check. */
  ready: ['summary_consistent', 'engine_asked', 'evidence_fresh', 'within_window'],
} as const satisfies Record<string, readonly TrustConditionName[]>;

export type TrustUse = keyof typeof TRUST_USES;

export type TrustDecision = { ok: true } | { ok: false; failed: TrustConditionName };

export function decideEngineTrust(use: TrustUse, facts: TrustFacts): TrustDecision {
  for (const name of TRUST_USES[use]) {
    let holds = false;
    try {
      holds = TRUST_CONDITIONS[name](facts);
    } catch {
      holds = false; // a malformed stored summary holds nothing
    }
    if (!holds) return { ok: false, failed: name };
  }
  return { ok: true };
}

/** The facts of a summary used as it is, for its own engine. */
export function factsOf(
  summary: VerifiedEngineTrust,
  now: number,
  extra: Partial<Omit<TrustFacts, 'summary' | 'now'>> = {},
): TrustFacts {
  return {
    engineId: extra.engineId ?? summary?.engineId,
    summary,
    bundle: extra.bundle ?? summary?.trustBundle,
    now,
    stored: extra.stored ?? true,
  };
}

/** May the stored summary seal a request with no request to the gateway? */
export function canUseStoredTrustBundleForEncrypt(
  summary: VerifiedEngineTrust,
  now: number = Date.now(),
): boolean {
  return decideEngineTrust('seal_stored', factsOf(summary, now)).ok;
}

/** Does a bundle fetched again need the full verification before anything is sealed to it? */
export function engineTrustNeedsReverify(
  summary: VerifiedEngineTrust,
  bundle: EngineTrustBundle,
  now: number = Date.now(),
): boolean {
  return !decideEngineTrust('seal_fetched', factsOf(summary, now, { bundle })).ok;
}
