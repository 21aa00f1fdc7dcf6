// The client's side of a sealed turn, for the server's own tests: seals a payload to an
// engine's epoch keys the way the host does, and reads a reply stream back (transcript
// header and chain checked, frames opened). The host's own client is tested against this
// server in tests/e2e.
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { chacha20poly1305 } from '@noble/ciphers/chacha.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { randomBytes } from '@noble/hashes/utils.js';
import { randomUUID } from 'node:crypto';

import * as b64u from '../../../kiv-oracle/lib/base64url.js';
import { canonicalBytes, parse as parseJson } from '../../../kiv-oracle/lib/json.js';
import { deriveKey, openChunk, payloadHash, signingObject } from '../../../kiv-oracle/lib/protocol.js';
import { headerSignedBytes, nextChain } from '../../lib/engine/transcript.js';

const utf8 = new TextEncoder();
const concat = (...parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let o = 0;
  for (const p of parts) {
    out.set(p, o);
    o += p.length;
  }
  return out;
};

/** Seals `payload` to the bundle's epoch; returns the envelope text and what opening the reply needs. */
export function sealRequest(bundle, payload, { kid = 'iwll-dqwnlixzo', signingSeed, meta = {}, payloadHash: claimedHash } = {}) {
  const nonce = randomUUID();
  const engineMlkem = b64u.decode(bundle.hybrid.mlkem_encapsulation_key);
  const engineX = b64u.decode(bundle.hybrid.x25519_public);
  const { cipherText, sharedSecret } = ml_kem768.encapsulate(engineMlkem);
  const clientX = randomBytes(32);
  const ssX = x25519.getSharedSecret(clientX, engineX);
  const key = deriveKey(concat(sharedSecret, ssX), 'request', bundle.engine_id, kid, nonce);
  const iv = randomBytes(12);
  const plaintext = utf8.encode(JSON.stringify(payload));
  const reply = ml_kem768.keygen(randomBytes(64));
  const replyX = randomBytes(32);
  const envelope = {
    kiv_version: '1.0',
    alg: 'EdDSA',
    enc: 'e2e-hybrid-pq',
    kid,
    recipient: 'quorvel-gateway',
    engine_id: bundle.engine_id,
    ts: new Date().toISOString(),
    nonce,
    payload_hash: claimedHash ?? payloadHash(parseJson(JSON.stringify(payload))),
    ciphertext: b64u.encode(chacha20poly1305(key, iv).encrypt(plaintext)),
    iv: b64u.encode(iv),
    meta,
    e2e: {
      kex: 'X25519MLKEM768',
      client_share: b64u.encode(concat(reply.publicKey, x25519.getPublicKey(replyX))),
      mlkem_ciphertext: b64u.encode(cipherText),
      client_x25519: b64u.encode(x25519.getPublicKey(clientX)),
      content_alg: 'chacha20poly1305',
      engine_mlkem_encap: bundle.hybrid.mlkem_encapsulation_key,
      engine_x25519: bundle.hybrid.x25519_public,
      ephemeral_epoch: bundle.epoch_id,
    },
  };
  if (signingSeed) {
    const signing = canonicalBytes(signingObject(parseJson(JSON.stringify(envelope))));
    envelope.sig = b64u.encode(ed25519.sign(signing, signingSeed));
  }
  return { envelopeText: JSON.stringify(envelope), nonce, kid, iv, replySecret: reply.secretKey, replyX, engineId: bundle.engine_id };
}

function responseKey(sealed, serverShareText) {
  const share = b64u.decode(serverShareText);
  const ss = ml_kem768.decapsulate(share.subarray(0, 1088), sealed.replySecret);
  const ssX = x25519.getSharedSecret(sealed.replyX, share.subarray(1088));
  return deriveKey(concat(ss, ssX), 'response', sealed.engineId, sealed.kid, sealed.nonce);
}

/** A transcript error as the page names it. */
export class TranscriptError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

/**
 * Reads a reply stream's text: checks the header (signature with `transcriptKey`, request
 * nonce), the chain and the order of frames, opens each frame; returns {deltas, statuses}.
 * Throws TranscriptError (code as the page's) or the AEAD error of a frame.
 */
export function readReplyStream(sealed, text, transcriptKey) {
  let header = null;
  let chain = null;
  let next = 0;
  let complete = false;
  let key = null;
  const statuses = [];
  const deltas = [];
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (!line) continue;
    let obj;
    try {
      obj = JSON.parse(line);
    } catch {
      continue;
    }
    if (typeof obj.kiv_transcript === 'string') {
      if (obj.kiv_transcript !== '1.0') throw new TranscriptError('unsupported_version', obj.kiv_transcript);
      const sig = b64u.decode(obj.sig);
      if (!sig || !ed25519.verify(sig, headerSignedBytes(obj), transcriptKey)) throw new TranscriptError('invalid_header_signature', 'bad signature');
      if (obj.request_nonce !== sealed.nonce) throw new TranscriptError('request_mismatch', obj.request_nonce);
      header = obj;
      chain = sha256(headerSignedBytes(obj));
      continue;
    }
    if (obj.kiv_stream !== '1.0') continue;
    if (obj.type === 'status') statuses.push(obj.phase);
    else if (typeof obj.server_share === 'string') key = responseKey(sealed, obj.server_share);
    else if (typeof obj.seq === 'number') {
      if (!header) throw new TranscriptError('transcript_header_missing', 'frame before header');
      if (complete) throw new TranscriptError('after_final', `frame ${obj.seq} after final`);
      if (obj.seq !== next) throw new TranscriptError('out_of_order', `expected seq ${next}, got ${obj.seq}`);
      if (typeof obj.chain !== 'string') throw new TranscriptError('transcript_chain_missing', 'no chain');
      const ciphertext = b64u.decode(obj.ciphertext);
      chain = nextChain(chain, obj.seq, obj.final === true, ciphertext);
      if (b64u.encode(chain) !== obj.chain) throw new TranscriptError('chain_mismatch', `frame ${obj.seq} chain mismatch`);
      deltas.push(JSON.parse(new TextDecoder().decode(openChunk(key, sealed.iv, obj.seq, ciphertext))));
      next += 1;
      complete = obj.final === true;
    }
  }
  if (!complete) throw new TranscriptError('truncated', `transcript ended after ${next} frames without a final frame`);
  return { deltas, statuses, header };
}

/** Opens a single JSON reply {"server_share", "chunks"}. */
export function readSingleReply(sealed, body) {
  const key = responseKey(sealed, body.server_share);
  return body.chunks.map((c, seq) => JSON.parse(new TextDecoder().decode(openChunk(key, sealed.iv, seq, b64u.decode(c)))));
}

/** The reply text of a list of delta records. */
export const replyText = (deltas, field = 'content') => deltas.map((d) => d.choices[0].delta[field] ?? '').join('');
