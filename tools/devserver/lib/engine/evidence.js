// What the engine and the gateway show the page about themselves, in the development
// profile ("mock_dev"): a trust bundle whose CPU quote is a development mock quote
// (claims + HMAC-SHA-256 under the development mock key), the liveness challenge reply,
// the gateway's platform attestation and the signed platform-binaries manifest.
//
// A local server has no AMD-signed SEV-SNP evidence; everything here is accepted only by
// builds that carry the development mock key, and shows there as development evidence.
import { ed25519 } from '@noble/curves/ed25519.js';
import { hmac } from '@noble/hashes/hmac.js';
import { sha256, sha384, sha512 } from '@noble/hashes/sha2.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';

import * as b64u from '../../../kiv-oracle/lib/base64url.js';

const utf8 = new TextEncoder();
const hex = (text) => bytesToHex(sha256(utf8.encode(text)));

export const ENGINE_VERSION = '0.29.0-dev';
export const GATEWAY_VERSION = '0.29.0-dev';
export const ENGINE_BINARY_SHA256 = hex('quorvel-devserver engine binary');
export const VLLM_BINARY_SHA256 = hex('quorvel-devserver model runtime binary');
export const GATEWAY_BINARY_SHA256 = hex('quorvel-devserver gateway binary');
export const POLICY_ID = 'quorvel-devserver-policy-v1';
const POLICY_HASH = hex(POLICY_ID);
const LAUNCH_DIGEST = hex('quorvel-devserver launch digest');
const IMAGE_DIGEST = hex('quorvel-devserver image digest');
const TLS_CERT_SHA256 = '0'.repeat(64);
const MANIFEST_EPOCH = 100;
// The SEV-SNP shape of the engine (fault "snp_evidence"): a report whose MEASUREMENT the golden
// digests list; there is no AMD signature, so a page still needs hardware evidence to accept it.
const SNP_MEASUREMENT = sha384(utf8.encode('quorvel-devserver SEV-SNP launch measurement'));
export const ENGINE_GOLDEN_VERSION = `devserver-engine-${ENGINE_VERSION}`;
const GOLDEN_EPOCH = 100;

/** The golden digests' form of a launch measurement: SHA-256 of its lower-case hex text. */
export function canonicalLaunchDigest(measurement) {
  return hex(bytesToHex(measurement));
}

/** SHA-512 of the NUL-joined texts that tie the epoch keys into an SNP report's REPORT_DATA. */
function snpEpochBinding(claims) {
  const e = claims.epoch;
  const lower = (v) => (v ?? '').toLowerCase();
  const parts = [
    'quorvel-sev-snp-bind-v2',
    e.engine_id, e.epoch_id, e.not_before, e.not_after, e.mlkem_encapsulation_key, e.x25519_public, e.usage_signing_public,
    lower(claims.tls_client_cert_sha256), lower(claims.engine?.binary_sha256), lower(claims.vllm?.binary_sha256),
    claims.issued_at ?? '',
    '',
  ];
  return sha512(utf8.encode(parts.join('\0')));
}

function snpQuoteWrapper(claims) {
  const reportData = snpEpochBinding(claims);
  const report = new Uint8Array(1184);
  report.set(reportData, 80);
  report.set(SNP_MEASUREMENT, 144);
  const wrapper = { v: 2, kind: 'sev-snp', claims, report_data_b64: b64u.encode(reportData), report_b64: b64u.encode(report) };
  return b64u.encode(utf8.encode(JSON.stringify(wrapper)));
}

function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let o = 0;
  for (const p of parts) {
    out.set(p, o);
    o += p.length;
  }
  return out;
}

/** b64url(claims JSON ‖ HMAC-SHA-256(key, claims JSON)); the key is the UTF-8 of its text. */
export function mockQuote(claims, mockQuoteKey) {
  const body = utf8.encode(JSON.stringify(claims));
  return b64u.encode(concat(body, hmac(sha256, utf8.encode(mockQuoteKey), body)));
}

function gpuEvidence(collectedAt, extra = {}) {
  return b64u.encode(utf8.encode(JSON.stringify({ v: 1, kind: 'nv-cc', collected_at: collectedAt, source: 'mock', ...extra })));
}

function epochClaims(engineId, epoch, usageSigningPublic) {
  return {
    engine_id: engineId,
    epoch_id: epoch.id,
    not_before: epoch.notBefore,
    not_after: epoch.notAfter,
    mlkem_encapsulation_key: epoch.engine.identity.mlkem_encapsulation_key,
    x25519_public: epoch.engine.identity.x25519_public,
    usage_signing_public: usageSigningPublic,
  };
}

export function createEvidence({ keys, epochs, trust, now, publicBaseUrl }) {
  const iso = () => new Date(now()).toISOString();
  const manifestKey = hexToBytes(trust.platformBinariesSeedHex);

  /**
   * The engine's trust bundle. Faults: "bad_quote" (the mock quote's tag is broken),
   * "evidence_epoch_mismatch" (the quote attests another X25519 key than the bundle offers),
   * "snp_evidence" (the engine shows SEV-SNP evidence without a VCEK instead of a mock quote),
   * "other_engine_bundle" (the bundle names another engine, as a relay answering one engine's
   * trust route with another's bundle), "foreign_signing_key" (the identity key is a relay's own,
   * which signs the epoch keys; the quote still attests the engine's key).
   */
  function trustBundle(fault) {
    const epoch = epochs.current;
    const { identity } = epoch.engine;
    const engineId = keys.engineId;
    const issuedAt = iso();
    const signed = [
      'KIV-ENGINE-EPHEMERAL-v2',
      engineId,
      epoch.id,
      epoch.notBefore,
      epoch.notAfter,
      identity.mlkem_encapsulation_key,
      identity.x25519_public,
    ].join('\0');
    const claims = {
      v: 1,
      kind: 'tdx',
      ed25519_public: keys.identityPublic,
      tls_client_cert_sha256: TLS_CERT_SHA256,
      issued_at: issuedAt,
      engine: { binary_sha256: ENGINE_BINARY_SHA256 },
      vllm: { binary_sha256: VLLM_BINARY_SHA256 },
      // Replies are signed with the identity key, which is also the epoch's usage-signing key.
      epoch: epochClaims(engineId, epoch, keys.identityPublic),
    };
    if (fault?.name === 'evidence_epoch_mismatch') {
      claims.epoch = { ...claims.epoch, x25519_public: b64u.encode(sha256(utf8.encode('another x25519 key'))) };
    }
    let cpuTee = { kind: 'tdx', quote: mockQuote(claims, trust.mockQuoteKey), policy_id: POLICY_ID, verdict: 'pass' };
    if (fault?.name === 'bad_quote') {
      const bytes = b64u.decode(cpuTee.quote);
      bytes[bytes.length - 1] ^= 0x01;
      cpuTee.quote = b64u.encode(bytes);
    }
    if (fault?.name === 'snp_evidence') {
      const { v: _v, kind: _kind, ed25519_public: _key, ...snpClaims } = claims;
      cpuTee = { kind: 'sev-snp', quote: snpQuoteWrapper(snpClaims), policy_id: POLICY_ID, verdict: 'pass' };
    }
    const foreign = fault?.name === 'foreign_signing_key' ? relayIdentity() : null;
    return {
      engine_id: fault?.name === 'other_engine_bundle' ? `${engineId}-elsewhere` : engineId,
      epoch_id: epoch.id,
      not_before: epoch.notBefore,
      not_after: epoch.notAfter,
      hybrid: {
        kex: 'X25519MLKEM768',
        mlkem_encapsulation_key: identity.mlkem_encapsulation_key,
        x25519_public: identity.x25519_public,
      },
      identity: foreign
        ? { ed25519_public: foreign.publicKey, identity_signature: b64u.encode(foreign.sign(utf8.encode(signed))) }
        : { ed25519_public: keys.identityPublic, identity_signature: b64u.encode(keys.signIdentity(utf8.encode(signed))) },
      attestation: {
        cpu_tee: cpuTee,
        gpu_tee: { kind: 'nv-cc', evidence: gpuEvidence(issuedAt), verdict: 'pass' },
        engine: { version: ENGINE_VERSION, binary_sha256: ENGINE_BINARY_SHA256 },
        vllm: { version: 'devserver', binary_sha256: VLLM_BINARY_SHA256 },
      },
      gateway_cached_at: issuedAt,
    };
  }

  /** A key pair that is not the engine's: what a relay would sign with. */
  function relayIdentity() {
    const seed = sha256(utf8.encode('quorvel-devserver relay identity'));
    return {
      publicKey: b64u.encode(ed25519.getPublicKey(seed)),
      sign: (bytes) => ed25519.sign(bytes, seed),
    };
  }

  /**
   * The liveness challenge reply for a nonce (b64url text of 32 bytes). Faults:
   * "challenge_report_data" (the report carries other REPORT_DATA than the wrapper states),
   * "challenge_nonce" (the reply echoes another nonce), "challenge_other_epoch" (a consistent,
   * live answer about another X25519 key than the bundle offers).
   */
  function challenge(nonceText, fault) {
    const nonce = b64u.decode(nonceText);
    if (!nonce || nonce.length !== 32) return null;
    const epoch = epochs.current;
    const { identity } = epoch.engine;
    const collectedAt = iso();
    const evidenceB64 = gpuEvidence(collectedAt);
    const evidenceBytes = b64u.decode(evidenceB64);
    const epochPart = {
      epoch_id: epoch.id,
      not_before: epoch.notBefore,
      not_after: epoch.notAfter,
      usage_signing_public: keys.identityPublic,
      mlkem_encapsulation_key: identity.mlkem_encapsulation_key,
      x25519_public:
        fault?.name === 'challenge_other_epoch' ? b64u.encode(sha256(utf8.encode('another x25519 key'))) : identity.x25519_public,
    };
    const H = (bytes) => sha256(bytes);
    const preimage = concat(
      utf8.encode('quorvel-engine-challenge-v1'),
      nonce,
      H(utf8.encode(keys.engineId)),
      H(utf8.encode(epoch.id)),
      H(concat(utf8.encode(epoch.notBefore), new Uint8Array([0]), utf8.encode(epoch.notAfter))),
      H(b64u.decode(epochPart.usage_signing_public)),
      H(b64u.decode(epochPart.mlkem_encapsulation_key)),
      H(b64u.decode(epochPart.x25519_public)),
      H(evidenceBytes),
      hexToBytes(POLICY_HASH),
      new Uint8Array([2]),
      hexToBytes(LAUNCH_DIGEST),
      hexToBytes(IMAGE_DIGEST),
    );
    const reportData = concat(H(preimage), new Uint8Array(32));
    const report = new Uint8Array(1184);
    report.set(reportData, 80);
    if (fault?.name === 'challenge_report_data') report[80] ^= 0x01;
    const wrapper = { v: 2, kind: 'sev-snp', report_b64: b64u.encode(report), report_data_b64: b64u.encode(reportData) };
    return {
      schema_version: 1,
      report_data_version: 1,
      challenge_nonce_b64: fault?.name === 'challenge_nonce' ? b64u.encode(new Uint8Array(32).fill(7)) : nonceText,
      engine: {
        engine_id: keys.engineId,
        policy_hash: POLICY_HASH,
        measurement: { kind: 'sev-snp', launch_digest: LAUNCH_DIGEST, image_digest: IMAGE_DIGEST },
      },
      epoch: epochPart,
      gpu: { evidence_b64: evidenceB64, evidence_sha256: bytesToHex(H(evidenceBytes)), collected_at: collectedAt },
      cpu: { quote_b64: b64u.encode(utf8.encode(JSON.stringify(wrapper))) },
    };
  }

  /**
   * The gateway's platform attestation for a nonce (32 lower-case hex digits). Faults:
   * "gateway_unpublished" (the gateway runs a build the platform-binaries list does not name, as
   * while it is being replaced) and "platform_nonce" (another nonce is echoed).
   */
  function platformAttestation(nonce, fault) {
    const issuedAt = iso();
    const buildSha256 =
      fault?.name === 'gateway_unpublished' ? hex('quorvel-devserver next gateway binary') : GATEWAY_BINARY_SHA256;
    const claims = {
      v: 1,
      kind: 'tdx',
      ed25519_public: keys.gatewayPublic,
      tls_client_cert_sha256: TLS_CERT_SHA256,
      issued_at: issuedAt,
      engine: { binary_sha256: GATEWAY_BINARY_SHA256 },
      vllm: { binary_sha256: GATEWAY_BINARY_SHA256 },
    };
    return {
      challenge_nonce: fault?.name === 'platform_nonce' ? '0'.repeat(32) : nonce,
      gateway_id: 'quorvel-devserver-gateway',
      issued_at: issuedAt,
      policy_id: POLICY_ID,
      published_manifest_url: `${publicBaseUrl()}/v1/platform/binaries/manifest`,
      build: { version: GATEWAY_VERSION, binary_sha256: buildSha256 },
      identity: { ed25519_public: keys.gatewayPublic },
      attestation: {
        cpu_tee: { kind: 'tdx', quote: mockQuote(claims, trust.mockQuoteKey), policy_id: POLICY_ID, verdict: 'pass' },
        gpu_tee: { kind: 'none', evidence: gpuEvidence(issuedAt, { not_applicable: true }), verdict: 'pass' },
        engine: { version: GATEWAY_VERSION, binary_sha256: GATEWAY_BINARY_SHA256 },
        vllm: { version: GATEWAY_VERSION, binary_sha256: GATEWAY_BINARY_SHA256 },
      },
    };
  }

  /** The platform-binaries manifest as exact bytes, and its signature (128 hex digits). */
  function platformManifest() {
    const base = publicBaseUrl();
    const release = (version, binarySha256, extra = {}) => ({
      version,
      binarySha256,
      releaseUrl: `${base}/releases/${version}`,
      attestationPolicyId: POLICY_ID,
      notes: 'local development server',
      ...extra,
    });
    const manifest = {
      schema: 'quorvel-platform-binaries/v1',
      keyId: 'platform-binaries-v1',
      epoch: MANIFEST_EPOCH,
      publishedAt: '2026-01-01T00:00:00.000Z',
      retiredGracePeriodDays: 14,
      repository: 'local-devserver',
      manifestUrl: `${base}/v1/platform/binaries/manifest`,
      components: {
        gateway: { active: [release(GATEWAY_VERSION, GATEWAY_BINARY_SHA256)], retired: [] },
        engine: {
          active: [
            release(ENGINE_VERSION, ENGINE_BINARY_SHA256, {
              vllmBinarySha256: VLLM_BINARY_SHA256,
              vllmVersion: 'devserver',
              goldenVersion: ENGINE_GOLDEN_VERSION,
              goldenVersions: [ENGINE_GOLDEN_VERSION],
            }),
          ],
          retired: [],
        },
      },
    };
    const bytes = utf8.encode(JSON.stringify(manifest, null, 2));
    return { bytes, signatureHex: bytesToHex(ed25519.sign(bytes, manifestKey)) };
  }

  /**
   * The golden digests as exact bytes and signature, signed with the development manifest key.
   * Fault "golden_mismatch": the engine's release lists another launch digest.
   */
  function goldenManifest(fault) {
    const launchDigest =
      fault?.name === 'golden_mismatch' ? hex('another launch measurement') : canonicalLaunchDigest(SNP_MEASUREMENT);
    const manifest = {
      schema: 'quorvel-golden-digests-manifest/v1',
      key_id: 'golden-digests-v1',
      epoch: GOLDEN_EPOCH,
      not_after: '2099-01-01T00:00:00Z',
      retired_grace_period_days: 30,
      roles: {
        engine: {
          backends: { 'sev-snp-cvm': { active: [{ golden_version: ENGINE_GOLDEN_VERSION, launch_digest: launchDigest }], retired: [] } },
        },
      },
    };
    const bytes = utf8.encode(JSON.stringify(manifest, null, 2));
    return { bytes, signatureHex: bytesToHex(ed25519.sign(bytes, manifestKey)) };
  }

  /**
   * The announced maintenance windows as exact bytes and signature (development manifest key).
   * Fault "maintenance:<s>" announces one gateway cut-over whose hard phase ends at <s> (Unix
   * seconds), begun an hour before, with a 30-minute soft phase after it (an <s> in the past gives
   * the soft phase); the same argument gives the same bytes, so list and signature always agree.
   */
  function maintenanceManifest(fault) {
    const windows = [];
    if (fault?.name === 'maintenance' && fault.arg) {
      const hardEnd = fault.arg * 1000;
      windows.push({
        id: `devserver-cutover-${fault.arg}`,
        scope: 'fleet',
        reason: 'gateway_cutover',
        not_before: new Date(hardEnd - 3_600_000).toISOString(),
        hard_not_after: new Date(hardEnd).toISOString(),
        soft_not_after: new Date(hardEnd + 1_800_000).toISOString(),
        message: 'The development gateway is switching over.',
      });
    }
    const manifest = {
      schema: 'quorvel-maintenance-windows/v1',
      key_id: 'maintenance-windows-v1',
      version: 60,
      published_at: '2026-10-20T14:23:48.000Z',
      windows,
    };
    const bytes = utf8.encode(JSON.stringify(manifest, null, 2));
    return { bytes, signatureHex: bytesToHex(ed25519.sign(bytes, manifestKey)) };
  }

  return {
    trustBundle,
    challenge,
    platformAttestation,
    platformManifest,
    goldenManifest,
    maintenanceManifest,
  };
}
