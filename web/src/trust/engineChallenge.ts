// The liveness challenge: a fresh 32-byte nonce goes through the gateway to the engine, which
// answers with a hardware report whose REPORT_DATA is a digest of the nonce, the engine and epoch,
// the epoch window and keys, the GPU evidence, the policy hash and the measurement. The page
// recomputes that digest, compares it with the report, and verifies the report locally.
import type { EngineTrustBundle } from './engineTrustRecords';
import { decodeSnpQuoteWrapper, epochUsageSigningKey, wrapperOf } from './snpQuoteWrapper';
import {
  challengeCanonicalLaunchDigest,
  measurementFromSnpReport,
  verifySnpWithCollateralLocally,
} from './localSnpVerify';
import {
  bytesEqualConstantTime,
  bytesToHex,
  concatBytes,
  decodeBase64Lenient,
  hexBytesOrNull,
  lowerTrimmed,
  parseIsoMs,
  sha256,
  trimmed,
  utf8,
} from './trustBytes';
import { bytesToBase64Url } from '@/channel/base64url';
import { engineUrl, gatewayHeaders, trustRequest } from './trustHttp';

export const CHALLENGE_DOMAIN = 'quorvel-engine-challenge-v1';
const GPU_EVIDENCE_MAX_AGE_MS = 86_400_000;

export class EngineChallengeError extends Error {
  readonly reason: string;

  constructor(reason: string, message?: string) {
    super(message === undefined || message === '' ? reason : message);
    this.name = 'EngineChallengeError';
    this.reason = reason;
  }
}

export interface ChallengeMeasurement {
  kind?: string;
  mrenclave?: string;
  launch_digest?: string;
  image_digest?: string;
}

export interface EngineChallengeResponse {
  challenge_nonce_b64: string;
  schema_version: number;
  report_data_version: number;
  engine: { engine_id: string; policy_hash: string; measurement: ChallengeMeasurement };
  epoch: {
    epoch_id: string;
    not_before: string;
    not_after: string;
    usage_signing_public: string;
    mlkem_encapsulation_key: string;
    x25519_public: string;
  };
  gpu?: { evidence_b64?: string; evidence_sha256?: string; collected_at?: string };
  cpu: { quote_b64: string; endorsement?: { vcek_der_b64?: string } };
}

export interface ChallengeReportFields {
  nonce: Uint8Array<ArrayBuffer>;
  engineId: string;
  epochId: string;
  notBefore: string;
  notAfter: string;
  usageSigningPublic: string;
  mlkemEncapsulationKey: string;
  x25519Public: string;
  gpuEvidenceDigest: Uint8Array<ArrayBuffer>;
  policyHash: string;
  measurement: ChallengeMeasurement;
}

function hex32(text: string | undefined): Uint8Array<ArrayBuffer> {
  const bytes = typeof text === 'string' ? hexBytesOrNull(text, 32) : null;
  if (!bytes) throw new Error('invalid_hex32');
  return bytes;
}

function decodedKey(text: string): Uint8Array<ArrayBuffer> {
  const bytes = decodeBase64Lenient(text);
  if (!bytes) throw new Error(`invalid base64 text: ${text.slice(0, 16)}`);
  return bytes;
}

function measurementBytes(measurement: ChallengeMeasurement): Uint8Array<ArrayBuffer> {
  if (measurement.kind === 'mrenclave' && measurement.mrenclave) {
    return concatBytes(new Uint8Array([1]), hex32(measurement.mrenclave));
  }
  if (measurement.launch_digest && measurement.image_digest) {
    return concatBytes(
      new Uint8Array([2]),
      hex32(measurement.launch_digest),
      hex32(measurement.image_digest),
    );
  }
  throw new Error('invalid_measurement');
}

/** The 64 REPORT_DATA bytes the engine must have put into its report for this nonce. */
export async function engineChallengeReportData(
  fields: ChallengeReportFields,
): Promise<Uint8Array<ArrayBuffer>> {
  if (fields.nonce.length !== 32) throw new Error('nonce_must_be_32_bytes');
  const preimage = concatBytes(
    utf8.encode(CHALLENGE_DOMAIN),
    fields.nonce,
    await sha256(utf8.encode(fields.engineId)),
    await sha256(utf8.encode(fields.epochId)),
    await sha256(
      concatBytes(utf8.encode(fields.notBefore), new Uint8Array([0]), utf8.encode(fields.notAfter)),
    ),
    await sha256(decodedKey(fields.usageSigningPublic)),
    await sha256(decodedKey(fields.mlkemEncapsulationKey)),
    await sha256(decodedKey(fields.x25519Public)),
    fields.gpuEvidenceDigest,
    hex32(fields.policyHash),
    measurementBytes(fields.measurement),
  );
  return concatBytes(await sha256(preimage), new Uint8Array(32));
}

function randomNonce(): Uint8Array<ArrayBuffer> {
  const source = globalThis.crypto as Crypto | undefined;
  if (!source || typeof source.getRandomValues !== 'function')
    throw new Error('webcrypto_unavailable');
  return source.getRandomValues(new Uint8Array(32));
}

/**
 * What the answer must be about: the bundle the client is about to seal to, the policy the
 * verification admitted it under, and (for an SEV-SNP engine) its launch digest, which the
 * golden digests allow-list pinned.
 */
export interface ChallengeExpectation {
  bundle: EngineTrustBundle;
  policyId: string;
  launchDigest?: string;
}

export interface ChallengeInput {
  gatewayBaseUrl: string;
  engineId: string;
  epochId?: string;
  requireLocalQuote: boolean;
  expect?: ChallengeExpectation;
  now?: () => number;
}

/** The reasons for an answer that is live but about another engine, epoch, policy, build or chip. */
export const CHALLENGE_BINDING_REASONS = [
  'challenge_engine_mismatch',
  'challenge_epoch_keys_mismatch',
  'challenge_policy_mismatch',
  'challenge_measurement_mismatch',
  'challenge_measurement_not_allowed',
  'challenge_chip_mismatch',
] as const;

const SNP_CHIP_ID = { offset: 0x1a0, length: 64 } as const;

function sameKeyBytes(a: unknown, b: unknown): boolean {
  const x = typeof a === 'string' ? decodeBase64Lenient(a) : null;
  const y = typeof b === 'string' ? decodeBase64Lenient(b) : null;
  return !!x && !!y && x.length > 0 && bytesEqualConstantTime(x, y);
}

/** Whether the answer's policy hash names the policy: its own 64 hex digits, or their SHA-256. */
async function policyHashNames(policyHash: unknown, policyId: string): Promise<boolean> {
  const hash = lowerTrimmed(policyHash);
  const id = trimmed(policyId);
  if (hash === '' || id === '') return false;
  if (/^[0-9a-f]{64}$/i.test(id)) return hash === id.toLowerCase();
  return hash === bytesToHex(await sha256(utf8.encode(id)));
}

function chipIdOf(report: Uint8Array | null): Uint8Array | null {
  const end = SNP_CHIP_ID.offset + SNP_CHIP_ID.length;
  return report && report.length >= end ? report.subarray(SNP_CHIP_ID.offset, end) : null;
}

/**
 * The answer's claims against the bundle about to be sealed to, before its REPORT_DATA is trusted:
 * the engine, the epoch with its window and its three keys, and the policy.
 */
export async function checkChallengeClaims(
  answer: EngineChallengeResponse,
  expected: ChallengeExpectation,
): Promise<void> {
  const bundle = expected.bundle;
  if (answer.engine?.engine_id !== bundle.engine_id) {
    throw new EngineChallengeError(
      'challenge_engine_mismatch',
      `the challenge was answered for engine ${String(answer.engine?.engine_id)}, not ${bundle.engine_id}`,
    );
  }
  const epoch = answer.epoch;
  const usageKey = epochUsageSigningKey(bundle) ?? bundle.identity?.ed25519_public;
  const differing = [
    epoch?.epoch_id === bundle.epoch_id ? null : 'epoch_id',
    epoch?.not_before === bundle.not_before && epoch?.not_after === bundle.not_after
      ? null
      : 'window',
    sameKeyBytes(epoch?.mlkem_encapsulation_key, bundle.hybrid?.mlkem_encapsulation_key)
      ? null
      : 'mlkem_encapsulation_key',
    sameKeyBytes(epoch?.x25519_public, bundle.hybrid?.x25519_public) ? null : 'x25519_public',
    sameKeyBytes(epoch?.usage_signing_public, usageKey) ? null : 'usage_signing_public',
  ].filter((field): field is string => field !== null);
  if (differing.length > 0) {
    throw new EngineChallengeError(
      'challenge_epoch_keys_mismatch',
      `the challenge answer attests other epoch values than the bundle: ${differing.join(', ')}`,
    );
  }
  if (!(await policyHashNames(answer.engine.policy_hash, expected.policyId))) {
    throw new EngineChallengeError(
      'challenge_policy_mismatch',
      `the challenge answer's policy hash does not name policy ${expected.policyId}`,
    );
  }
}

/**
 * The answer's hardware report against the bundle: for an SEV-SNP engine its MEASUREMENT must be
 * the launch digest the allow-list pinned for the bundle (as must the claimed one), and it must
 * come from the chip that produced the bundle's report.
 */
export async function checkChallengeReport(
  answer: EngineChallengeResponse,
  report: Uint8Array,
  expected: ChallengeExpectation,
): Promise<void> {
  const pinned = lowerTrimmed(expected.launchDigest);
  if (pinned !== '') {
    const measurement = measurementFromSnpReport(report);
    const reported = measurement
      ? await challengeCanonicalLaunchDigest(bytesToHex(measurement))
      : '';
    if (reported !== pinned) {
      throw new EngineChallengeError(
        'challenge_measurement_not_allowed',
        `the challenge report's measurement ${reported.slice(0, 16) || 'none'} is not the allow-listed ${pinned.slice(0, 16)}`,
      );
    }
    if (lowerTrimmed(answer.engine.measurement?.launch_digest) !== pinned) {
      throw new EngineChallengeError(
        'challenge_measurement_mismatch',
        "the challenge answer claims another measurement than the bundle's",
      );
    }
  }
  const bundleReport = decodeBase64Lenient(wrapperOf(expected.bundle)?.report_b64);
  if (bundleReport) {
    const mine = chipIdOf(bundleReport);
    const theirs = chipIdOf(report);
    if (!mine || !theirs || !bytesEqualConstantTime(mine, theirs)) {
      throw new EngineChallengeError(
        'challenge_chip_mismatch',
        "the challenge report does not come from the chip of the bundle's report",
      );
    }
  }
}

export async function runEngineChallenge(input: ChallengeInput): Promise<EngineChallengeResponse> {
  const nonce = randomNonce();
  const nonceText = bytesToBase64Url(nonce);
  const body: Record<string, string> = { nonce_b64: nonceText };
  if (input.epochId !== undefined) body.epoch_id = input.epochId;
  const headers = await gatewayHeaders({
    Accept: 'application/json',
    'Content-Type': 'application/json',
  });
  const answer = await trustRequest(
    engineUrl(input.gatewayBaseUrl, input.engineId, 'challenge'),
    {
      method: 'POST',
      headers,
      credentials: 'include',
      body: JSON.stringify(body),
    },
    async (response) => {
      if (!response.ok) {
        let text = '';
        try {
          text = await response.text();
        } catch {
          text = '';
        }
        throw new EngineChallengeError(
          'challenge_http_failed',
          `challenge HTTP ${response.status}: ${text.slice(0, 200)}`,
        );
      }
      return (await response.json()) as EngineChallengeResponse;
    },
  );
  if (answer.challenge_nonce_b64 !== nonceText)
    throw new EngineChallengeError('challenge_nonce_mismatch');
  if (answer.schema_version !== 1 || answer.report_data_version !== 1) {
    throw new EngineChallengeError('unsupported_challenge_schema');
  }
  if (input.epochId !== undefined && answer.epoch?.epoch_id !== input.epochId) {
    throw new EngineChallengeError('epoch_mismatch');
  }
  if (input.expect) await checkChallengeClaims(answer, input.expect);
  let gpuDigest: Uint8Array<ArrayBuffer> = new Uint8Array(32);
  if (answer.gpu?.evidence_b64) gpuDigest = await sha256(decodedKey(answer.gpu.evidence_b64));
  const declared = (answer.gpu?.evidence_sha256 ?? '').trim().toLowerCase();
  if (declared !== '' && declared !== bytesToHex(gpuDigest)) {
    throw new EngineChallengeError('gpu_evidence_hash_mismatch');
  }
  const expected = await engineChallengeReportData({
    nonce,
    engineId: answer.engine.engine_id,
    epochId: answer.epoch.epoch_id,
    notBefore: answer.epoch.not_before,
    notAfter: answer.epoch.not_after,
    usageSigningPublic: answer.epoch.usage_signing_public,
    mlkemEncapsulationKey: answer.epoch.mlkem_encapsulation_key,
    x25519Public: answer.epoch.x25519_public,
    gpuEvidenceDigest: gpuDigest,
    policyHash: answer.engine.policy_hash,
    measurement: answer.engine.measurement ?? {},
  });
  const wrapper = decodeSnpQuoteWrapper(answer.cpu?.quote_b64);
  const reportData = decodeBase64Lenient(wrapper?.report_data_b64);
  const report = decodeBase64Lenient(wrapper?.report_b64);
  if (
    !reportData ||
    !bytesEqualConstantTime(reportData, expected) ||
    !report ||
    report.length < 144 ||
    !bytesEqualConstantTime(report.subarray(80, 144), expected)
  ) {
    throw new EngineChallengeError('report_data_mismatch');
  }
  const vcek = answer.cpu.endorsement?.vcek_der_b64;
  if (vcek) {
    const verdict = await verifySnpWithCollateralLocally({
      quoteB64: answer.cpu.quote_b64,
      vcekDerB64: vcek,
      rejectDebug: true,
    });
    if (verdict.status === 'failed')
      throw new EngineChallengeError('local_snp_verify_failed', verdict.error);
    if (verdict.status === 'unavailable' && input.requireLocalQuote) {
      throw new EngineChallengeError('local_snp_verify_unavailable', verdict.reason);
    }
  } else if (input.requireLocalQuote) {
    throw new EngineChallengeError('endorsement_missing');
  }
  if (input.expect) await checkChallengeReport(answer, report, input.expect);
  const collectedAt = parseIsoMs(answer.gpu?.collected_at);
  const now = (input.now ?? Date.now)();
  if (collectedAt !== null && now - collectedAt > GPU_EVIDENCE_MAX_AGE_MS) {
    throw new EngineChallengeError('gpu_evidence_stale');
  }
  return answer;
}
