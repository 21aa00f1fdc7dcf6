// The engine's side of the KIV envelope protocol, on the noble
// libraries: make an engine identity, open a request that the host sealed (and check
// its payload hash and client signature), seal reply chunks for the host to open.
//
// Binary values are Uint8Array inside and base64url without padding on the wire.
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { chacha20poly1305 } from '@noble/ciphers/chacha.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256, sha512 } from '@noble/hashes/sha2.js';
import { randomBytes } from '@noble/hashes/utils.js';

import * as b64u from './base64url.js';
import { canonicalBytes, parse as parseJson } from './json.js';

export const KEX = 'X25519MLKEM768';
export const CONTENT_ALG = 'chacha20poly1305';
export const ENC_SEALED = 'e2e-hybrid-pq';

const utf8 = new TextEncoder();

function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let o = 0;
  for (const p of parts) {
    out.set(p, o);
    o += p.length;
  }
  return out;
}

function be32(n) {
  const out = new Uint8Array(4);
  new DataView(out.buffer).setUint32(0, n >>> 0, false);
  return out;
}

/** HKDF-SHA256, no salt, info = "KIV-E2E-v1" || label || engine id || kid || nonce. */
export function deriveKey(hybridSecret, label, engineId, kid, nonce) {
  const info = utf8.encode(`KIV-E2E-v1${label}${engineId}${kid}${nonce}`);
  return hkdf(sha256, hybridSecret, undefined, info, 32);
}

/** The 12-byte nonce of reply chunk `seq`: seq big-endian, then iv bytes 4..11. */
export function chunkNonce(iv, seq) {
  return concat(be32(seq), iv.subarray(4, 12));
}

function x25519Agree(secret, peer) {
  const shared = x25519.getSharedSecret(secret, peer);
  if (shared.every((b) => b === 0)) throw new Error('x25519: all-zero shared secret');
  return shared;
}

// ---- Engine identity -----------------------------------------------------------------

/**
 * Makes an engine: its public EngineIdentity and its secrets. With a 32-byte `seed` the
 * keys are derived from it (SHA-512 expansions), otherwise they are random.
 */
export function createEngine({ engineId = 'engine-oracle', kex = KEX, seed } = {}) {
  let mlkemSeed;
  let x25519Secret;
  let ed25519Seed;
  if (seed) {
    if (seed.length !== 32) throw new Error('engine seed must be 32 bytes');
    mlkemSeed = sha512(concat(utf8.encode('kiv-oracle mlkem'), seed));
    x25519Secret = sha256(concat(utf8.encode('kiv-oracle x25519'), seed));
    ed25519Seed = sha256(concat(utf8.encode('kiv-oracle ed25519'), seed));
  } else {
    mlkemSeed = randomBytes(64);
    x25519Secret = randomBytes(32);
    ed25519Seed = randomBytes(32);
  }
  const mlkem = ml_kem768.keygen(mlkemSeed);
  return {
    identity: {
      engine_id: engineId,
      kex,
      mlkem_encapsulation_key: b64u.encode(mlkem.publicKey),
      x25519_public: b64u.encode(x25519.getPublicKey(x25519Secret)),
      ed25519_public: b64u.encode(ed25519.getPublicKey(ed25519Seed)),
    },
    secrets: {
      mlkem_decapsulation_key: b64u.encode(mlkem.secretKey),
      x25519_secret: b64u.encode(x25519Secret),
      ed25519_seed: b64u.encode(ed25519Seed),
    },
  };
}

// ---- Envelope helpers ------------------------------------------------------------------

const REQUIRED_TEXT = ['kiv_version', 'alg', 'enc', 'kid', 'recipient', 'ts', 'nonce', 'payload_hash'];
const OPTIONAL_SIGNED = ['ciphertext', 'iv', 'aad', 'engine_id', 'e2e'];

function text(env, key, { optional = false } = {}) {
  const v = env.get(key);
  if (v === undefined || v === null) {
    if (optional) return undefined;
    throw new Error(`envelope without ${key}`);
  }
  if (typeof v !== 'string') throw new Error(`envelope ${key} is not a string`);
  return v;
}

/** The signing object (the signed fields of an envelope), from a parsed envelope (a Map). */
export function signingObject(env) {
  const obj = new Map();
  for (const key of REQUIRED_TEXT) obj.set(key, text(env, key));
  for (const key of OPTIONAL_SIGNED) {
    const v = env.get(key);
    if (v !== undefined && v !== null) obj.set(key, v);
  }
  return obj;
}

export function payloadHash(payloadValue) {
  return b64u.encode(sha256(canonicalBytes(payloadValue)));
}

function parseEnvelope(envelopeText) {
  const env = parseJson(envelopeText);
  if (!(env instanceof Map)) throw new Error('envelope is not a JSON object');
  return env;
}

function e2eText(e2e, key) {
  const v = e2e.get(key);
  if (typeof v !== 'string') throw new Error(`e2e.${key} missing`);
  return v;
}

// ---- Request direction ---------------------------------------------------------------

/**
 * Opens a sealed request as the engine would. `envelopeText` is the envelope's JSON text
 * (text, not an object, so that number kinds survive). With `clientPublicKey` (32 bytes)
 * the client's signature is verified over the canonical signing bytes.
 */
export function openRequest(engine, envelopeText, { clientPublicKey } = {}) {
  const env = parseEnvelope(envelopeText);
  const { identity, secrets } = engine;
  if (text(env, 'enc') !== ENC_SEALED) throw new Error(`enc is not ${ENC_SEALED}`);
  const engineId = text(env, 'engine_id', { optional: true });
  if (engineId !== identity.engine_id) throw new Error(`engine_id ${engineId} is not ${identity.engine_id}`);
  const e2e = env.get('e2e');
  if (!(e2e instanceof Map)) throw new Error('e2e missing');

  const checks = {
    kex: e2eText(e2e, 'kex') === KEX,
    content_alg: e2eText(e2e, 'content_alg') === CONTENT_ALG,
    engine_mlkem_encap: e2eText(e2e, 'engine_mlkem_encap') === identity.mlkem_encapsulation_key,
    engine_x25519: e2eText(e2e, 'engine_x25519') === identity.x25519_public,
  };

  const mlkemCiphertext = b64u.decodeOrThrow(e2eText(e2e, 'mlkem_ciphertext'), 'e2e.mlkem_ciphertext');
  if (mlkemCiphertext.length !== 1088) throw new Error('e2e.mlkem_ciphertext length');
  const clientX25519 = b64u.decodeOrThrow(e2eText(e2e, 'client_x25519'), 'e2e.client_x25519');
  if (clientX25519.length !== 32) throw new Error('e2e.client_x25519 length');

  const ssMlkem = ml_kem768.decapsulate(mlkemCiphertext, b64u.decode(secrets.mlkem_decapsulation_key));
  const ssX25519 = x25519Agree(b64u.decode(secrets.x25519_secret), clientX25519);
  const key = deriveKey(concat(ssMlkem, ssX25519), 'request', identity.engine_id, text(env, 'kid'), text(env, 'nonce'));

  const iv = b64u.decodeOrThrow(text(env, 'iv'), 'iv');
  if (iv.length !== 12) throw new Error('iv length');
  const sealed = b64u.decodeOrThrow(text(env, 'ciphertext'), 'ciphertext');
  const plaintext = chacha20poly1305(key, iv).decrypt(sealed); // throws on a bad tag

  const payload = parseJson(plaintext);
  const computedHash = payloadHash(payload);
  const signingBytes = canonicalBytes(signingObject(env));

  let signatureValid = null;
  const sig = text(env, 'sig', { optional: true });
  if (clientPublicKey && sig !== undefined) {
    const sigBytes = b64u.decode(sig);
    signatureValid = sigBytes !== null && sigBytes.length === 64 && ed25519.verify(sigBytes, signingBytes, clientPublicKey);
  }

  const clientShare = e2e.get('client_share');
  return {
    plaintext: new TextDecoder().decode(plaintext),
    payload_hash: text(env, 'payload_hash'),
    computed_payload_hash: computedHash,
    payload_hash_ok: computedHash === text(env, 'payload_hash'),
    signing_bytes: b64u.encode(signingBytes),
    signature_valid: signatureValid,
    has_client_share: typeof clientShare === 'string',
    e2e_keys: [...e2e.keys()],
    checks,
  };
}

// ---- Reply direction -----------------------------------------------------------------

/**
 * The reply key for a sealed request that carries a client share: encapsulates to the
 * share and derives the "response" key (engine id from the envelope, "engine-dev" when
 * absent, as the host does). `mlkemMessage` / `x25519Secret` make it deterministic.
 */
export function replyKey(envelopeText, { mlkemMessage, x25519Secret } = {}) {
  const env = parseEnvelope(envelopeText);
  const e2e = env.get('e2e');
  if (!(e2e instanceof Map)) throw new Error('e2e missing');
  const share = b64u.decodeOrThrow(e2eText(e2e, 'client_share'), 'e2e.client_share');
  if (share.length !== 1216) throw new Error('e2e.client_share length');
  const ek = share.subarray(0, 1184);
  const clientX25519 = share.subarray(1184);

  const { cipherText, sharedSecret } = ml_kem768.encapsulate(ek, mlkemMessage);
  const ephemeral = x25519Secret ?? randomBytes(32);
  const ssX25519 = x25519Agree(ephemeral, clientX25519);
  const serverShare = concat(cipherText, x25519.getPublicKey(ephemeral));

  const engineId = text(env, 'engine_id', { optional: true }) ?? 'engine-dev';
  const key = deriveKey(concat(sharedSecret, ssX25519), 'response', engineId, text(env, 'kid'), text(env, 'nonce'));
  const iv = b64u.decodeOrThrow(text(env, 'iv'), 'iv');
  if (iv.length !== 12) throw new Error('iv length');
  return { serverShare, key, iv };
}

export function sealChunk(key, iv, seq, plaintext) {
  return chacha20poly1305(key, chunkNonce(iv, seq), be32(seq)).encrypt(plaintext);
}

export function openChunk(key, iv, seq, sealed) {
  return chacha20poly1305(key, chunkNonce(iv, seq), be32(seq)).decrypt(sealed);
}

/**
 * Seals reply chunks for a request: one server share, then each chunk under seq (the
 * chunk's own `seq`, else its index). Chunk plaintext: `text` (UTF-8) or `bytes`
 * (base64url).
 */
export function sealReply(envelopeText, chunks, options = {}) {
  const { serverShare, key, iv } = replyKey(envelopeText, options);
  return {
    server_share: b64u.encode(serverShare),
    chunks: chunks.map((chunk, index) => {
      const seq = chunk.seq ?? index;
      const plaintext = chunk.bytes !== undefined ? b64u.decodeOrThrow(chunk.bytes, 'chunk bytes') : utf8.encode(chunk.text ?? '');
      return { seq, ciphertext: b64u.encode(sealChunk(key, iv, seq, plaintext)) };
    }),
  };
}
