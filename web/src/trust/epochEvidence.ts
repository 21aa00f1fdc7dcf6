// An engine's ephemeral epoch and the evidence that comes with it in the trust bundle: the epoch
// policy and window bounds, the SEV-SNP quote wrapper and the binding of the epoch keys into its
// REPORT_DATA, the engine's signature over the epoch keys, the production evidence checks, the
// development mock quote, and the signature list the trust screens show. Each check answers with
// a reason code; the caller turns reasons into errors.
import type {
  BundleAttestation,
  EngineTrustBundle,
  SignatureEntry,
  SignatureEvidence,
} from './engineTrustRecords';
import {
  bytesEqualConstantTime,
  decodeBase64Lenient,
  ed25519Verify,
  hmacSha256,
  lowerTrimmed,
  parseIsoMs,
  sha512,
  trimmed,
  utf8,
} from './trustBytes';
import { resolveLocale, translate, type TranslationParams } from '@/locales/i18n';
import {
  jsonObjectFromBytes,
  wrapperOf,
  type EpochClaims,
  type SnpQuoteWrapper,
} from './snpQuoteWrapper';

/** The evidence lines the security report shows, in the interface language. */
function evidenceText(key: string, params?: TranslationParams): string {
  return translate(resolveLocale(), key, params);
}

export const EPOCH_POLICY = Object.freeze({
  policy_version: 1,
  max_lifetime_ms: 2_592_000_000,
  max_overlap_ms: 7_200_000,
  skew_ms: 300_000,
  grace_ms: 900_000,
  notes: [
    'An epoch may live at most 30 days.',
    'Two epochs of one engine overlap by at most 2 hours.',
    'Clients allow 5 minutes of clock skew on either side of a window.',
    'A retired epoch is still answered for 15 minutes.',
  ],
});

export interface EpochPolicy {
  policyVersion: 1;
  maxLifetimeMs: number;
  maxOverlapMs: number;
  skewMs: number;
  graceMs: number;
}

export class EpochPolicyError extends Error {
  readonly code: string;

  constructor(code: string, message: string) {
    super(message);
    this.name = 'EpochPolicyError';
    this.code = code;
  }
}

export function parseEpochPolicy(raw: unknown): EpochPolicy {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) {
    throw new EpochPolicyError('epoch_policy_not_an_object', 'epoch policy must be a JSON object');
  }
  const r = raw as Record<string, unknown>;
  const field = (name: string, positive: boolean): number => {
    const value = r[name];
    const ok =
      typeof value === 'number' && Number.isInteger(value) && (positive ? value > 0 : value >= 0);
    if (!ok) {
      const kind = positive ? 'a positive' : 'a non-negative';
      throw new EpochPolicyError(
        'epoch_policy_field_invalid',
        `epoch policy ${name} must be ${kind} integer number of milliseconds`,
      );
    }
    return value;
  };
  const maxLifetimeMs = field('max_lifetime_ms', true);
  const maxOverlapMs = field('max_overlap_ms', true);
  const skewMs = field('skew_ms', false);
  const graceMs = field('grace_ms', false);
  if (maxOverlapMs >= maxLifetimeMs) {
    throw new EpochPolicyError(
      'epoch_policy_overlap_not_binding',
      `epoch policy max_overlap_ms ${maxOverlapMs} must be below max_lifetime_ms ${maxLifetimeMs}`,
    );
  }
  return { policyVersion: 1, maxLifetimeMs, maxOverlapMs, skewMs, graceMs };
}

export const epochPolicy: EpochPolicy = parseEpochPolicy(EPOCH_POLICY);

export class EpochBoundsError extends Error {
  readonly reason: string;

  constructor(reason: string, message: string) {
    super(message);
    this.name = 'EpochBoundsError';
    this.reason = reason;
  }
}

// ---- The SEV-SNP quote wrapper ----

export {
  decodeSnpQuoteWrapper,
  epochUsageSigningKey,
  type EpochClaims,
  type SnpQuoteWrapper,
} from './snpQuoteWrapper';

// ---- Epoch bounds ----

export function assertEpochBounds(
  bundle: EngineTrustBundle,
  policy: EpochPolicy = epochPolicy,
  now: number = Date.now(),
): void {
  const id = bundle.epoch_id;
  const notBefore = parseIsoMs(bundle.not_before);
  const notAfter = parseIsoMs(bundle.not_after);
  if (notBefore === null || notAfter === null) {
    throw new EpochBoundsError(
      'epoch_window_invalid',
      `epoch ${id} not_before/not_after must be ISO timestamps`,
    );
  }
  if (notAfter <= notBefore) {
    throw new EpochBoundsError(
      'epoch_window_invalid',
      `epoch ${id} not_after must be after not_before`,
    );
  }
  const length = notAfter - notBefore;
  if (length > policy.maxLifetimeMs) {
    throw new EpochBoundsError(
      'epoch_lifetime_too_long',
      `epoch ${id} lifetime ${length}ms exceeds policy maximum ${policy.maxLifetimeMs}ms`,
    );
  }
  if (notBefore > now + policy.skewMs) {
    throw new EpochBoundsError(
      'epoch_not_before_in_future',
      `epoch ${id} not_before ${bundle.not_before} is beyond the allowed clock skew`,
    );
  }
  if (now > notAfter + policy.skewMs) {
    throw new EpochBoundsError(
      'epoch_expired',
      `epoch ${id} not_after ${bundle.not_after} has passed`,
    );
  }
  const attested = wrapperOf(bundle)?.claims?.epoch;
  if (
    attested &&
    (attested.not_before !== bundle.not_before || attested.not_after !== bundle.not_after)
  ) {
    throw new EpochBoundsError(
      'epoch_window_mismatch',
      `epoch ${id} window ${bundle.not_before}..${bundle.not_after} does not match the attested window ${attested.not_before}..${attested.not_after}`,
    );
  }
}

// ---- The epoch-key binding ----

export type Check<T = object> = ({ ok: true } & T) | { ok: false; reason: string };

export const SNP_BIND_DOMAIN = 'quorvel-sev-snp-bind-v2';

/** SHA-512 over the thirteen NUL-joined texts that tie the epoch keys to the report. */
export async function snpEpochBinding(wrapper: SnpQuoteWrapper): Promise<Uint8Array<ArrayBuffer>> {
  const epoch = wrapper.claims?.epoch ?? {};
  const claims = wrapper.claims ?? {};
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  const parts = [
    SNP_BIND_DOMAIN,
    text(epoch.engine_id),
    text(epoch.epoch_id),
    text(epoch.not_before),
    text(epoch.not_after),
    text(epoch.mlkem_encapsulation_key),
    text(epoch.x25519_public),
    text(epoch.usage_signing_public),
    text(claims.tls_client_cert_sha256).toLowerCase(),
    text(claims.engine?.binary_sha256).toLowerCase(),
    text(claims.vllm?.binary_sha256).toLowerCase(),
    text(claims.issued_at),
    '',
  ];
  return sha512(utf8.encode(parts.join('\0')));
}

/** Step 2 of the epoch evidence check: the attested epoch against the bundle's. */
function epochClaimsMismatch(bundle: EngineTrustBundle, epoch: EpochClaims): string | null {
  if (epoch.engine_id !== bundle.engine_id) return 'epoch_evidence_engine_mismatch';
  if (epoch.epoch_id !== bundle.epoch_id) return 'epoch_evidence_epoch_mismatch';
  if (epoch.not_before !== bundle.not_before || epoch.not_after !== bundle.not_after) {
    return 'epoch_evidence_window_mismatch';
  }
  const mlkem = bundle.hybrid?.mlkem_encapsulation_key ?? '';
  if (mlkem === '' || epoch.mlkem_encapsulation_key !== mlkem)
    return 'epoch_evidence_mlkem_mismatch';
  const x25519 = bundle.hybrid?.x25519_public ?? '';
  if (x25519 === '' || epoch.x25519_public !== x25519) return 'epoch_evidence_x25519_mismatch';
  if (trimmed(epoch.usage_signing_public) === '') return 'epoch_evidence_usage_key_missing';
  return null;
}

export const REPORT_DATA_OFFSET = 80;
export const REPORT_DATA_LENGTH = 64;

export async function checkSnpEpochEvidence(
  bundle: EngineTrustBundle,
): Promise<Check<{ epoch: EpochClaims }>> {
  const wrapper = wrapperOf(bundle);
  const epoch = wrapper?.claims?.epoch;
  if (!wrapper || !epoch || typeof epoch !== 'object')
    return { ok: false, reason: 'epoch_evidence_absent' };
  const mismatch = epochClaimsMismatch(bundle, epoch);
  if (mismatch) return { ok: false, reason: mismatch };
  const binding = await snpEpochBinding(wrapper);
  const reportData = decodeBase64Lenient(wrapper.report_data_b64);
  if (!reportData || !bytesEqualConstantTime(reportData, binding)) {
    return { ok: false, reason: 'epoch_evidence_report_data_mismatch' };
  }
  const report = decodeBase64Lenient(wrapper.report_b64);
  if (!report || report.length < REPORT_DATA_OFFSET + REPORT_DATA_LENGTH) {
    return { ok: false, reason: 'epoch_evidence_report_unreadable' };
  }
  const inReport = report.subarray(REPORT_DATA_OFFSET, REPORT_DATA_OFFSET + REPORT_DATA_LENGTH);
  if (!bytesEqualConstantTime(inReport, binding)) {
    return { ok: false, reason: 'epoch_evidence_report_data_mismatch' };
  }
  return { ok: true, epoch };
}

function windowHolds(bundle: EngineTrustBundle, now: number, skewMs: number): boolean {
  const notBefore = parseIsoMs(bundle.not_before);
  const notAfter = parseIsoMs(bundle.not_after);
  return (
    notBefore !== null && notAfter !== null && notBefore - skewMs <= now && now <= notAfter + skewMs
  );
}

export async function checkEpochEvidenceWindow(
  bundle: EngineTrustBundle,
  now: number = Date.now(),
): Promise<Check<{ via: 'epoch_evidence' }>> {
  if (!windowHolds(bundle, now, epochPolicy.skewMs)) return { ok: false, reason: 'epoch_expired' };
  const checked = await checkSnpEpochEvidence(bundle);
  if (checked.ok) return { ok: true, via: 'epoch_evidence' };
  return {
    ok: false,
    reason: checked.reason === 'epoch_evidence_absent' ? 'epoch_evidence_required' : checked.reason,
  };
}

// ---- The engine's signature over its epoch keys ----

export interface EphemeralIdentityFields {
  engineId: string;
  epochId: string;
  notBefore?: string;
  notAfter: string;
  mlkemEncapsulationKey: string;
  x25519Public: string;
  identityPublic: string;
  signature: string;
}

export function ephemeralSigningMessage(
  version: 1 | 2,
  fields: Omit<EphemeralIdentityFields, 'identityPublic' | 'signature'>,
): Uint8Array<ArrayBuffer> {
  if (version === 2) {
    if (trimmed(fields.notBefore) === '')
      throw new Error('ephemeral_signing_v2_requires_not_before');
    return utf8.encode(
      [
        'KIV-ENGINE-EPHEMERAL-v2',
        fields.engineId,
        fields.epochId,
        fields.notBefore,
        fields.notAfter,
        fields.mlkemEncapsulationKey,
        fields.x25519Public,
      ].join('\0'),
    );
  }
  return utf8.encode(
    [
      'KIV-ENGINE-EPHEMERAL-v1',
      fields.engineId,
      fields.epochId,
      fields.notAfter,
      fields.mlkemEncapsulationKey,
      fields.x25519Public,
    ].join('\0'),
  );
}

export async function verifyEphemeralIdentitySignature(
  fields: EphemeralIdentityFields,
): Promise<{ ok: true; domain: string } | { ok: false }> {
  const signature = decodeBase64Lenient(fields.signature);
  const key = decodeBase64Lenient(fields.identityPublic);
  if (!signature || signature.length !== 64 || !key || key.length !== 32) return { ok: false };
  const versions: (1 | 2)[] = trimmed(fields.notBefore) !== '' ? [2, 1] : [1];
  for (const version of versions) {
    try {
      if (await ed25519Verify(key, signature, ephemeralSigningMessage(version, fields))) {
        return { ok: true, domain: `KIV-ENGINE-EPHEMERAL-v${version}` };
      }
    } catch {
      // a message that cannot be built counts as a failed signature
    }
  }
  return { ok: false };
}

function identityFieldsOf(bundle: EngineTrustBundle): EphemeralIdentityFields {
  return {
    engineId: bundle.engine_id,
    epochId: bundle.epoch_id,
    notBefore: bundle.not_before,
    notAfter: bundle.not_after ?? '',
    mlkemEncapsulationKey: bundle.hybrid?.mlkem_encapsulation_key ?? '',
    x25519Public: bundle.hybrid?.x25519_public ?? '',
    identityPublic: bundle.identity?.ed25519_public ?? '',
    signature: bundle.identity?.identity_signature ?? '',
  };
}

// ---- GPU evidence ----

const GPU_PLACEHOLDERS = new Set(['mock-gpu-tee-evidence', 'gpu-tee-pending']);

interface GpuEvidence {
  v: 1;
  kind: 'nv-cc';
  collected_at: string;
  source?: string;
  not_applicable?: boolean;
  cc_mode?: { enabled?: boolean };
  measurements?: { driver_version?: string; vbios_version?: string; architecture?: string };
}

type GpuReading =
  | { kind: 'empty' }
  | { kind: 'placeholder' }
  | { kind: 'invalid' }
  | { kind: 'evidence'; evidence: GpuEvidence };

export function readGpuEvidence(text: string | undefined): GpuReading {
  if (trimmed(text) === '') return { kind: 'empty' };
  const bytes = decodeBase64Lenient(text);
  if (!bytes) return { kind: 'invalid' };
  let decoded: string;
  try {
    decoded = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return { kind: 'invalid' };
  }
  if (GPU_PLACEHOLDERS.has(decoded.trim())) return { kind: 'placeholder' };
  const value = jsonObjectFromBytes(bytes);
  if (!value || value.v !== 1 || value.kind !== 'nv-cc' || trimmed(value.collected_at) === '') {
    return { kind: 'invalid' };
  }
  return { kind: 'evidence', evidence: value as unknown as GpuEvidence };
}

// ---- Engine policy and the production checks ----

export interface EnginePolicy {
  policyId: string;
  allowedEngineBinarySha256: Set<string>;
  allowedVllmBinarySha256: Set<string>;
  maxQuoteAgeMs: number;
}

export const MAX_QUOTE_AGE_MS = 86_400_000;
export const QUOTE_FUTURE_ALLOWANCE_MS = 60_000;

function quoteTimeReason(issuedAt: unknown, now: number, maxAgeMs: number): string | null {
  const at = parseIsoMs(issuedAt);
  if (at === null) return 'quote_stale';
  if (at > now + QUOTE_FUTURE_ALLOWANCE_MS) return 'quote_from_future';
  if (now - at > maxAgeMs) return 'quote_stale';
  return null;
}

export interface ProductionExpectations {
  engineBinarySha256: string;
  vllmBinarySha256: string;
  quoteTime: string;
}

export function checkProductionEvidence(
  attestation: BundleAttestation | undefined,
  policy: EnginePolicy,
  expected: ProductionExpectations,
  now: number = Date.now(),
  options: { skipSecondaryMeasurement?: boolean; skipGpuVerification?: boolean } = {},
): Check {
  const engineHash = lowerTrimmed(attestation?.engine?.binary_sha256);
  const vllmHash = lowerTrimmed(attestation?.vllm?.binary_sha256);
  const checkVllm = policy.allowedVllmBinarySha256.size > 0 && !options.skipSecondaryMeasurement;
  if (engineHash !== lowerTrimmed(expected.engineBinarySha256)) {
    return { ok: false, reason: 'engine_hash_bundle_mismatch' };
  }
  if (checkVllm && vllmHash !== lowerTrimmed(expected.vllmBinarySha256)) {
    return { ok: false, reason: 'vllm_hash_bundle_mismatch' };
  }
  if (!policy.allowedEngineBinarySha256.has(engineHash))
    return { ok: false, reason: 'engine_hash_not_allowed' };
  if (checkVllm && !policy.allowedVllmBinarySha256.has(vllmHash)) {
    return { ok: false, reason: 'vllm_hash_not_allowed' };
  }
  if (trimmed(expected.quoteTime) !== '') {
    const late = quoteTimeReason(expected.quoteTime, now, policy.maxQuoteAgeMs);
    if (late) return { ok: false, reason: late };
  }
  if (attestation?.cpu_tee?.verdict !== 'pass' || attestation?.gpu_tee?.verdict !== 'pass') {
    return { ok: false, reason: 'verdict_not_pass' };
  }
  if (!options.skipGpuVerification) {
    const gpu = readGpuEvidence(attestation?.gpu_tee?.evidence);
    if (gpu.kind !== 'evidence' || gpu.evidence.source === 'mock') {
      return { ok: false, reason: 'invalid_gpu_evidence' };
    }
    if (!gpu.evidence.not_applicable && gpu.evidence.cc_mode?.enabled !== true) {
      return { ok: false, reason: 'gpu_cc_mode_off' };
    }
  }
  return { ok: true };
}

// ---- Signature entries ----

function isSnpKind(kind: string): boolean {
  return kind.trim().toLowerCase() === 'sev-snp';
}

function cpuSigner(kind: string): 'amd' | 'intel' {
  return isSnpKind(kind) ? 'amd' : 'intel';
}

function cpuMockEntry(kind: string, failed: boolean): SignatureEntry {
  const snp = isSnpKind(kind);
  if (failed) {
    return {
      signer: cpuSigner(kind),
      status: 'failed',
      algorithm: snp
        ? 'SEV-SNP report — AMD ARK/ASK/VCEK chain (production)'
        : 'TDX quote — Intel PCS/PCK chain (production)',
      detail: evidenceText('trustStatus.evidence.cpuFailed'),
    };
  }
  return {
    signer: cpuSigner(kind),
    status: 'mock_dev',
    algorithm: snp
      ? 'SEV-SNP report — HMAC-SHA256 (dev mock)'
      : 'TDX quote — HMAC-SHA256 (dev mock)',
    detail: snp
      ? evidenceText('trustStatus.evidence.cpuMockAmd')
      : evidenceText('trustStatus.evidence.cpuMockIntel'),
  };
}

function gpuMockEntry(status: 'verified' | 'mock_dev' | 'failed'): SignatureEntry {
  const algorithm = {
    verified: 'GPU confidential — not applicable (gateway platform)',
    mock_dev: 'GPU confidential — mock evidence (dev)',
    failed: 'GPU confidential — evidence signature',
  }[status];
  return {
    signer: 'nvidia',
    status,
    algorithm,
    detail:
      status === 'failed'
        ? evidenceText('trustStatus.evidence.gpuFailed')
        : evidenceText('trustStatus.evidence.gpuMock'),
  };
}

const BINDING_ALGORITHM = `SEV-SNP REPORT_DATA — ${SNP_BIND_DOMAIN}`;

/** The development quote names the epoch keys in its signed claims; there is no hardware report. */
function bindingMockEntry(kind: string, ok: boolean): SignatureEntry {
  return {
    signer: 'engine',
    status: ok ? 'verified' : 'failed',
    algorithm: `${isSnpKind(kind) ? 'SEV-SNP' : 'TDX'} development quote — epoch keys in HMAC-SHA256 claims`,
    detail: ok
      ? evidenceText('trustStatus.evidence.bindingOk')
      : evidenceText('trustStatus.evidence.bindingFailed'),
  };
}

function identityMockEntry(domain: string | null): SignatureEntry {
  return {
    signer: 'engine',
    status: domain ? 'verified' : 'failed',
    algorithm: domain ? `Ed25519 — ${domain}` : 'Ed25519 — KIV-ENGINE-EPHEMERAL',
    detail: domain
      ? evidenceText('trustStatus.evidence.identityOk')
      : evidenceText('trustStatus.evidence.identityFailed'),
  };
}

function cpuProductionEntry(kind: string): SignatureEntry {
  const k = kind.trim();
  const algorithm = isSnpKind(k)
    ? 'AMD SEV-SNP — gateway-asserted quote'
    : k.toLowerCase() === 'tdx'
      ? 'Intel TDX — gateway-asserted quote'
      : `${k} — gateway-asserted quote`;
  return {
    signer: cpuSigner(k),
    status: 'pending_production',
    algorithm,
    detail: evidenceText('trustStatus.evidence.cpuProduction'),
  };
}

/** The CPU entry once the report was verified on this machine. */
export function cpuLocallyVerifiedEntry(productName: string): SignatureEntry {
  return {
    signer: 'amd',
    status: 'verified',
    algorithm: 'SEV-SNP report — AMD ARK/ASK/VCEK chain (local)',
    detail: evidenceText('trustStatus.evidence.cpuLocal', { product: productName }),
  };
}

function gpuProductionEntry(attestation: BundleAttestation | undefined): SignatureEntry {
  const verdictPass = attestation?.gpu_tee?.verdict === 'pass';
  const gpu = readGpuEvidence(attestation?.gpu_tee?.evidence);
  const base = 'NVIDIA Confidential Compute';
  if (gpu.kind === 'placeholder') {
    return {
      signer: 'nvidia',
      status: 'failed',
      algorithm: base,
      detail: evidenceText('trustStatus.evidence.gpuPlaceholder'),
    };
  }
  if (gpu.kind !== 'evidence') {
    return verdictPass
      ? {
          signer: 'nvidia',
          status: 'pending_production',
          algorithm: base,
          detail: evidenceText('trustStatus.evidence.gpuVerdictPass'),
        }
      : {
          signer: 'nvidia',
          status: 'failed',
          algorithm: base,
          detail: evidenceText('trustStatus.evidence.gpuVerdictFailed'),
        };
  }
  const evidence = gpu.evidence;
  if (evidence.not_applicable) {
    return {
      signer: 'nvidia',
      status: 'verified',
      algorithm: `${base} — not applicable`,
      detail: evidenceText('trustStatus.evidence.gpuNotApplicable'),
    };
  }
  const ccOn = evidence.cc_mode?.enabled === true;
  const pending = verdictPass && ccOn;
  const m = evidence.measurements ?? {};
  const parts = [
    ccOn ? evidenceText('trustStatus.evidence.ccModeOn') : '',
    trimmed(m.driver_version) ? `driver ${trimmed(m.driver_version)}` : '',
    trimmed(m.vbios_version) ? `VBIOS ${trimmed(m.vbios_version)}` : '',
    trimmed(m.architecture),
    evidence.source === 'nvattest' ? evidenceText('trustStatus.evidence.nvattestOnGateway') : '',
  ].filter((p) => p !== '');
  const detail =
    parts.length > 0
      ? evidenceText('trustStatus.evidence.gpuAsserted', { facts: parts.join(' · ') })
      : pending
        ? evidenceText('trustStatus.evidence.gpuGatewayVerified')
        : evidenceText('trustStatus.evidence.gpuPolicyFailed');
  return {
    signer: 'nvidia',
    status: pending ? 'pending_production' : 'failed',
    algorithm: `${base} (nvattest)`,
    detail,
  };
}

export function buildProductionEvidence(
  attestation: BundleAttestation | undefined,
  quoteTime: string,
  via: 'epoch_evidence' | 'identity_signature' | null,
): SignatureEvidence {
  const cpuKind = trimmed(attestation?.cpu_tee?.kind);
  const signatures: SignatureEntry[] = [
    cpuProductionEntry(cpuKind),
    gpuProductionEntry(attestation),
  ];
  if (via === 'epoch_evidence') {
    signatures.push({
      signer: 'engine',
      status: 'verified',
      algorithm: BINDING_ALGORITHM,
      detail: evidenceText('trustStatus.evidence.bindingParsed'),
    });
  } else if (via === 'identity_signature') {
    signatures.push({
      signer: 'engine',
      status: 'verified',
      algorithm: 'Ed25519 — KIV-ENGINE-EPHEMERAL',
      detail: evidenceText('trustStatus.evidence.identityOk'),
    });
  }
  return {
    mode: 'production',
    cpuKind,
    gpuKind: trimmed(attestation?.gpu_tee?.kind),
    cpuPolicyId: trimmed(attestation?.cpu_tee?.policy_id),
    quoteIssuedAt: quoteTime,
    signatures,
  };
}

// ---- The development mock quote ----

interface MockQuoteClaims {
  v?: unknown;
  kind?: string;
  ed25519_public?: string;
  tls_client_cert_sha256?: string;
  issued_at?: string;
  engine?: { binary_sha256?: string };
  vllm?: { binary_sha256?: string };
  epoch?: EpochClaims;
}

/**
 * The claims of a development mock quote: at least 33 bytes whose last 32 are HMAC-SHA-256 under
 * the development key of the bytes before them. Without a key no text is a mock quote.
 */
export async function readMockQuote(
  quote: string | undefined,
  mockKey: string | null,
): Promise<MockQuoteClaims | null> {
  if (mockKey === null || mockKey === '') return null;
  const bytes = decodeBase64Lenient(quote);
  if (!bytes || bytes.length < 33) return null;
  const body = bytes.slice(0, bytes.length - 32);
  const tag = bytes.subarray(bytes.length - 32);
  const expected = await hmacSha256(utf8.encode(mockKey), body);
  if (!bytesEqualConstantTime(tag, expected)) return null;
  return jsonObjectFromBytes(body) as MockQuoteClaims | null;
}

export interface MockCheckOptions {
  skipTlsCertBinding?: boolean;
  skipGpuVerification?: boolean;
  skipIdentitySignature?: boolean;
  requireEpochEvidence?: boolean;
  mockQuoteKey: string | null;
}

export type MockCheck =
  | { ok: true; evidence: SignatureEvidence }
  | { ok: false; reason: string; evidence: SignatureEvidence };

export async function verifyMockQuoteEvidence(
  bundle: EngineTrustBundle,
  policy: EnginePolicy,
  tlsCertSha256: string,
  now: number,
  options: MockCheckOptions,
): Promise<MockCheck> {
  const attestation = bundle.attestation;
  const cpuKind = trimmed(attestation?.cpu_tee?.kind);
  const evidence: SignatureEvidence = {
    mode: 'mock_dev',
    cpuKind,
    gpuKind: trimmed(attestation?.gpu_tee?.kind),
    cpuPolicyId: trimmed(attestation?.cpu_tee?.policy_id),
    quoteIssuedAt: '',
    signatures: [],
  };
  const fail = (reason: string): MockCheck => ({ ok: false, reason, evidence });
  const claims = await readMockQuote(attestation?.cpu_tee?.quote, options.mockQuoteKey);
  if (!claims) {
    evidence.signatures.push(cpuMockEntry(cpuKind, true));
    return fail('invalid_cpu_quote');
  }
  evidence.signatures.push(cpuMockEntry(cpuKind, false));
  evidence.quoteIssuedAt = trimmed(claims.issued_at);
  if (claims.v !== 1) return fail('unsupported_quote_version');
  if (claims.ed25519_public !== bundle.identity?.ed25519_public) return fail('ed25519_mismatch');
  if (
    !options.skipTlsCertBinding &&
    lowerTrimmed(claims.tls_client_cert_sha256) !== lowerTrimmed(tlsCertSha256)
  ) {
    return fail('tls_cert_mismatch');
  }
  const late = quoteTimeReason(claims.issued_at, now, policy.maxQuoteAgeMs);
  if (late) return fail(late);
  const claimedEngine = lowerTrimmed(claims.engine?.binary_sha256);
  if (!policy.allowedEngineBinarySha256.has(claimedEngine)) return fail('engine_hash_not_allowed');
  if (
    policy.allowedVllmBinarySha256.size > 0 &&
    !policy.allowedVllmBinarySha256.has(lowerTrimmed(claims.vllm?.binary_sha256))
  ) {
    return fail('vllm_hash_not_allowed');
  }
  if (lowerTrimmed(attestation?.engine?.binary_sha256) !== claimedEngine) {
    return fail('engine_hash_bundle_mismatch');
  }
  const gpu = readGpuEvidence(attestation?.gpu_tee?.evidence);
  let gpuStatus: 'verified' | 'mock_dev' | null;
  if (options.skipGpuVerification) {
    gpuStatus =
      gpu.kind === 'evidence' && gpu.evidence.not_applicable
        ? 'verified'
        : gpu.kind === 'placeholder'
          ? 'mock_dev'
          : null;
  } else {
    gpuStatus =
      gpu.kind === 'placeholder' || (gpu.kind === 'evidence' && gpu.evidence.source === 'mock')
        ? 'mock_dev'
        : null;
  }
  if (gpuStatus === null) {
    evidence.signatures.push(gpuMockEntry('failed'));
    return fail('invalid_gpu_evidence');
  }
  evidence.signatures.push(gpuMockEntry(gpuStatus));
  if (attestation?.cpu_tee?.verdict !== 'pass' || attestation?.gpu_tee?.verdict !== 'pass') {
    return fail('verdict_not_pass');
  }
  if (options.skipIdentitySignature) return { ok: true, evidence };
  if (!windowHolds(bundle, now, 0)) return fail('epoch_expired');
  if (claims.epoch && typeof claims.epoch === 'object') {
    const mismatch = epochClaimsMismatch(bundle, claims.epoch);
    evidence.signatures.push(bindingMockEntry(cpuKind, mismatch === null));
    if (mismatch) return fail(mismatch);
    return { ok: true, evidence };
  }
  if (options.requireEpochEvidence) return fail('epoch_evidence_required');
  const signed = await verifyEphemeralIdentitySignature(identityFieldsOf(bundle));
  evidence.signatures.push(identityMockEntry(signed.ok ? signed.domain : null));
  return signed.ok ? { ok: true, evidence } : fail('invalid_identity_signature');
}

/** Reason normalisation of mock-check, evidence and epoch-evidence reasons. */
export function normaliseTrustReason(raw: string): string {
  const reason = raw.toLowerCase();
  if (reason === '') return 'verify_failed';
  const has = (part: string) => reason.includes(part);
  if (reason === 'epoch_evidence_required' || reason === 'epoch_evidence_absent') {
    return 'epoch_evidence_required';
  }
  if (reason.startsWith('epoch_evidence_')) return 'epoch_evidence_invalid';
  if (has('epoch')) return 'epoch_expired';
  if (has('identity_signature')) return 'invalid_identity_signature';
  if (has('quote') && has('from_future')) return 'quote_from_future';
  if (has('quote') && has('stale')) return 'quote_stale';
  if (has('quote')) return 'invalid_cpu_quote';
  if (has('tls_cert')) return 'tls_cert_mismatch';
  if (has('ed25519')) return 'ed25519_mismatch';
  if (has('engine_hash_not_on_release')) return 'engine_hash_not_on_release';
  if (has('engine_hash')) return 'engine_hash_not_allowed';
  if (has('vllm_hash_not_on_release')) return 'vllm_hash_not_on_release';
  if (has('vllm_hash')) return 'vllm_hash_not_allowed';
  if (has('vllm_version') || has('release_tag')) return 'vllm_version_mismatch';
  if (has('engine_version')) return 'engine_version_mismatch';
  if (has('release_fetch') || has('github_release')) return 'vllm_release_fetch_failed';
  if (has('not_published')) return 'engine_hash_not_published';
  if (has('verdict')) return 'verdict_not_pass';
  if (has('gpu_evidence')) return 'invalid_gpu_evidence';
  return 'verify_failed';
}
