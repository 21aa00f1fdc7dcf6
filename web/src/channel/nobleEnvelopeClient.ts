// The envelope client of a page without the desktop host: seals requests to an engine and opens
// its reply chunks exactly as the host's envelope library does (ML-KEM-768 and X25519 joined
// into one 64-byte secret, HKDF-SHA256 keys, ChaCha20-Poly1305), on the audited noble
// libraries. Loaded on demand only: nothing here is part of the first screen.
//
// The secrets of a response session (ML-KEM decapsulation key, X25519 secret) stay in this
// module's session table, addressed by a numeric handle, and are overwritten when freed.
import { chacha20poly1305 } from '@noble/ciphers/chacha.js';
import { x25519 } from '@noble/curves/ed25519.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { base64UrlToBytes, bytesToBase64Url } from './base64url';
import { canonicalJsonBytes, wellFormedJsonValue } from './canonicalJson';
import type { EngineIdentity, Envelope, JsonObject, JsonValue } from './kivEnvelope';
import { checkSessionHandle, type KivWasmClient } from './cryptoPort';

export const KEX_NAME = 'X25519MLKEM768';
export const CONTENT_ALG = 'chacha20poly1305';
export const ENC_SEALED = 'e2e-hybrid-pq';

const MLKEM_EK_BYTES = 1184;
const MLKEM_CT_BYTES = 1088;
const X25519_BYTES = 32;
const SERVER_SHARE_BYTES = MLKEM_CT_BYTES + X25519_BYTES;
const IV_BYTES = 12;
const TAG_BYTES = 16;

/** The randomness one seal draws; tests pass fixed values to compare with other implementations. */
export interface SealRandomness {
  x25519Secret: Uint8Array;
  mlkemMessage: Uint8Array;
  iv: Uint8Array;
}

interface ResponseSession {
  mlkemSecretKey: Uint8Array;
  x25519Secret: Uint8Array;
}

const utf8 = new TextEncoder();

function randomBytes(length: number): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(length);
  crypto.getRandomValues(out);
  return out;
}

function concat(...parts: Uint8Array[]): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

function bigEndian32(value: number): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(4);
  new DataView(out.buffer).setUint32(0, value >>> 0, false);
  return out;
}

function decodeField(text: unknown, what: string, length?: number): Uint8Array<ArrayBuffer> {
  if (typeof text !== 'string') throw new Error(what);
  let bytes: Uint8Array<ArrayBuffer>;
  try {
    bytes = base64UrlToBytes(text);
  } catch {
    throw new Error(what);
  }
  if (length !== undefined && bytes.length !== length) {
    throw new Error(`invalid share length: expected ${length}, got ${bytes.length}`);
  }
  return bytes;
}

const LOW_ORDER = 'x25519 error: all-zero shared secret (low-order public key)';
const PKCS8_X25519_PREFIX = new Uint8Array([
  0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x6e, 0x04, 0x22, 0x04, 0x20,
]);

// X25519 runs in the browser's Web Crypto where it has it (a scalar multiplication there costs a
// fraction of the pure-JavaScript one), else on the noble library; both give the same bytes.
let webCryptoX25519: Promise<boolean> | undefined;

function hasWebCryptoX25519(): Promise<boolean> {
  webCryptoX25519 ??= (async () => {
    try {
      await crypto.subtle.generateKey({ name: 'X25519' }, false, ['deriveBits']);
      return true;
    } catch {
      return false;
    }
  })();
  return webCryptoX25519;
}

function importX25519Secret(secret: Uint8Array): Promise<CryptoKey> {
  return crypto.subtle.importKey(
    'pkcs8',
    concat(PKCS8_X25519_PREFIX, secret),
    { name: 'X25519' },
    true,
    ['deriveBits'],
  );
}

export async function x25519PublicKey(secret: Uint8Array): Promise<Uint8Array> {
  if (!(await hasWebCryptoX25519())) return x25519.getPublicKey(secret);
  const jwk = await crypto.subtle.exportKey('jwk', await importX25519Secret(secret));
  return base64UrlToBytes(jwk.x ?? '');
}

export async function x25519Agree(secret: Uint8Array, peer: Uint8Array): Promise<Uint8Array> {
  let shared: Uint8Array | null = null;
  try {
    if (await hasWebCryptoX25519()) {
      const publicKey = await crypto.subtle.importKey(
        'raw',
        new Uint8Array(peer),
        { name: 'X25519' },
        false,
        [],
      );
      shared = new Uint8Array(
        await crypto.subtle.deriveBits(
          { name: 'X25519', public: publicKey },
          await importX25519Secret(secret),
          256,
        ),
      );
    } else {
      shared = x25519.getSharedSecret(secret, peer);
    }
  } catch {
    // both refuse a low-order peer themselves
  }
  if (!shared || shared.every((b) => b === 0)) throw new Error(LOW_ORDER);
  return shared;
}

/** HKDF-SHA256 without salt; info "KIV-E2E-v1" then label, engine id, key id and nonce. */
export function deriveE2eKey(
  hybridSecret: Uint8Array,
  label: 'request' | 'response',
  engineId: string,
  kid: string,
  nonce: string,
): Uint8Array {
  const info = utf8.encode(`KIV-E2E-v1${label}${engineId}${kid}${nonce}`);
  return hkdf(sha256, hybridSecret, undefined, info, 32);
}

/** The nonce of reply chunk `seq`: seq as big-endian u32, then bytes 4..11 of the request iv. */
export function chunkNonce(iv: Uint8Array, seq: number): Uint8Array<ArrayBuffer> {
  return concat(bigEndian32(seq), iv.subarray(4, IV_BYTES));
}

/** The payload hash: base64url SHA-256 of the payload's canonical JSON. */
export async function payloadHash(payload: JsonValue): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', canonicalJsonBytes(payload));
  return bytesToBase64Url(new Uint8Array(digest));
}

function freshRandomness(): SealRandomness {
  return {
    x25519Secret: randomBytes(32),
    mlkemMessage: randomBytes(32),
    iv: randomBytes(IV_BYTES),
  };
}

/**
 * Seals `payload` to the engine: the envelope gains `enc`, `engine_id`, `payload_hash`, `iv`,
 * `ciphertext` and the `e2e` exchange fields, and loses any clear payload. With a client
 * share the engine can seal its reply to the returned session keys.
 */
export async function sealRequest(
  identity: EngineIdentity,
  requested: JsonValue,
  baseEnvelope: Envelope,
  clientShare: Uint8Array | null,
  randomness: SealRandomness = freshRandomness(),
): Promise<Envelope> {
  const payload = wellFormedJsonValue(requested);
  // The identity's `kex` name is not read: every engine key seals as X25519MLKEM768.
  const engineEk = decodeField(
    identity.mlkem_encapsulation_key,
    'engine mlkem key',
    MLKEM_EK_BYTES,
  );
  const engineX25519 = decodeField(identity.x25519_public, 'engine x25519 key', X25519_BYTES);
  let encapsulated: { cipherText: Uint8Array; sharedSecret: Uint8Array };
  try {
    encapsulated = ml_kem768.encapsulate(engineEk, randomness.mlkemMessage);
  } catch {
    throw new Error('mlkem error: invalid encapsulation key');
  }
  const xShared = await x25519Agree(randomness.x25519Secret, engineX25519);
  const envelope: Envelope = { ...baseEnvelope, enc: ENC_SEALED, engine_id: identity.engine_id };
  delete envelope.payload;
  envelope.payload_hash = await payloadHash(payload);
  const key = deriveE2eKey(
    concat(encapsulated.sharedSecret, xShared),
    'request',
    identity.engine_id,
    envelope.kid,
    envelope.nonce,
  );
  const plaintext = utf8.encode(JSON.stringify(payload));
  const sealed = chacha20poly1305(key, randomness.iv).encrypt(plaintext);
  plaintext.fill(0);
  key.fill(0);
  envelope.iv = bytesToBase64Url(new Uint8Array(randomness.iv));
  envelope.ciphertext = bytesToBase64Url(new Uint8Array(sealed));
  const e2e: JsonObject = { kex: KEX_NAME };
  if (clientShare) e2e.client_share = bytesToBase64Url(new Uint8Array(clientShare));
  e2e.mlkem_ciphertext = bytesToBase64Url(new Uint8Array(encapsulated.cipherText));
  e2e.client_x25519 = bytesToBase64Url(
    new Uint8Array(await x25519PublicKey(randomness.x25519Secret)),
  );
  e2e.content_alg = CONTENT_ALG;
  e2e.engine_mlkem_encap = identity.mlkem_encapsulation_key;
  e2e.engine_x25519 = identity.x25519_public;
  envelope.e2e = e2e;
  return envelope;
}

/** The reply key and request iv of a session (decapsulates the engine's server share). */
export async function replyOpeningKey(
  requestEnvelope: Envelope,
  session: ResponseSession,
  serverShare: string,
): Promise<{ key: Uint8Array; iv: Uint8Array }> {
  const share = decodeField(serverShare, 'server_share', SERVER_SHARE_BYTES);
  const mlkemSecret = ml_kem768.decapsulate(
    share.subarray(0, MLKEM_CT_BYTES),
    session.mlkemSecretKey,
  );
  const xShared = await x25519Agree(session.x25519Secret, share.subarray(MLKEM_CT_BYTES));
  const engineId = requestEnvelope.engine_id ?? 'engine-dev';
  const key = deriveE2eKey(
    concat(mlkemSecret, xShared),
    'response',
    engineId,
    requestEnvelope.kid,
    requestEnvelope.nonce,
  );
  const iv = decodeField(requestEnvelope.iv, 'iv');
  if (iv.length !== IV_BYTES) throw new Error('iv len');
  return { key, iv };
}

/** Opens one reply chunk; a wrong tag fails with "aead::Error" and hands out no bytes. */
export function openStreamChunk(
  key: Uint8Array,
  iv: Uint8Array,
  seq: number,
  ciphertext: string,
): Uint8Array<ArrayBuffer> {
  const sealed = decodeField(ciphertext, 'chunk ciphertext');
  if (sealed.length < TAG_BYTES) throw new Error('chunk too short');
  try {
    return new Uint8Array(
      chacha20poly1305(key, chunkNonce(iv, seq), bigEndian32(seq)).decrypt(sealed),
    );
  } catch {
    throw new Error('aead::Error');
  }
}

function checkSeq(seq: number): void {
  if (!Number.isInteger(seq) || seq < 0 || seq > 0xffffffff)
    throw new Error(`invalid chunk seq: ${seq}`);
}

/** A fresh response key pair: its session secrets and the 1216-byte public client share. */
export async function makeResponseSession(seed: Uint8Array = randomBytes(64)): Promise<{
  session: ResponseSession;
  clientShare: Uint8Array<ArrayBuffer>;
}> {
  const mlkem = ml_kem768.keygen(seed);
  const x25519Secret = randomBytes(32);
  return {
    session: { mlkemSecretKey: mlkem.secretKey, x25519Secret },
    clientShare: concat(mlkem.publicKey, await x25519PublicKey(x25519Secret)),
  };
}

export function createNobleEnvelopeClient(): KivWasmClient {
  const sessions = new Map<number, ResponseSession>();
  // One reply key per session and server share: a reply's chunks reuse one derivation.
  const openingKeys = new Map<number, { serverShare: string; key: Uint8Array; iv: Uint8Array }>();
  let nextHandle = 1;

  function sessionOf(handle: number): ResponseSession {
    checkSessionHandle(handle);
    const session = sessions.get(handle);
    if (!session) throw new Error(`unknown KIV client session: ${handle}`);
    return session;
  }

  return {
    async clientEncryptRequest(identity, payload, baseEnvelope, wantSession) {
      const made = wantSession ? await makeResponseSession() : null;
      const share = made?.clientShare ?? null;
      const envelope = await sealRequest(identity, payload, baseEnvelope, share);
      if (!made) return { envelope, client_session: null };
      const handle = nextHandle++;
      sessions.set(handle, made.session);
      return { envelope, client_session: handle };
    },
    async clientDecryptResponseChunk(handle, requestEnvelope, serverShare, seq, ciphertext) {
      const session = sessionOf(handle);
      checkSeq(seq);
      let opening = openingKeys.get(handle);
      if (!opening || opening.serverShare !== serverShare) {
        opening = {
          serverShare,
          ...(await replyOpeningKey(requestEnvelope, session, serverShare)),
        };
        openingKeys.set(handle, opening);
      }
      return openStreamChunk(opening.key, opening.iv, seq, ciphertext);
    },
    clientSessionFree(handle) {
      return Promise.resolve().then(() => {
        const session = sessions.get(handle);
        if (session) {
          session.mlkemSecretKey.fill(0);
          session.x25519Secret.fill(0);
        }
        openingKeys.get(handle)?.key.fill(0);
        sessions.delete(handle);
        openingKeys.delete(handle);
      });
    },
  };
}
