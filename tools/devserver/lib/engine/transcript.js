// The signed response transcript of a reply stream: the header (signed by the engine)
// and the SHA-256 hash chain over every cipher frame.
import { ed25519 } from '@noble/curves/ed25519.js';
import { sha256 } from '@noble/hashes/sha2.js';

import { canonicalBytes } from '../../../kiv-oracle/lib/json.js';

const utf8 = new TextEncoder();
const HEADER_DOMAIN = 'KIV-RESPONSE-TRANSCRIPT-HEADER-v1';
const FRAME_DOMAIN = 'KIV-RESPONSE-TRANSCRIPT-FRAME-v1';

function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let o = 0;
  for (const p of parts) {
    out.set(p, o);
    o += p.length;
  }
  return out;
}

/** The bytes the header signature covers. */
export function headerSignedBytes({ request_nonce, engine_id, epoch_id, content_alg, kiv_transcript = '1.0' }) {
  const fields = new Map([
    ['kiv_transcript', kiv_transcript],
    ['request_nonce', request_nonce],
    ['engine_id', engine_id],
    ['epoch_id', epoch_id],
    ['content_alg', content_alg],
  ]);
  return concat(utf8.encode(HEADER_DOMAIN), new Uint8Array([0]), canonicalBytes(fields));
}

/** The header line's fields, signed with the engine's Ed25519 seed; and the chain start. */
export function signHeader(fields, signingSeed) {
  const signed = headerSignedBytes(fields);
  return { sig: ed25519.sign(signed, signingSeed), chainStart: sha256(signed) };
}

export function verifyHeader(fields, sig, publicKey) {
  return ed25519.verify(sig, headerSignedBytes(fields), publicKey);
}

/** The chain value of a frame after `previous`. */
export function nextChain(previous, seq, final, ciphertext) {
  const seqBytes = new Uint8Array(8);
  new DataView(seqBytes.buffer).setBigUint64(0, BigInt(seq), false);
  return sha256(
    concat(utf8.encode(FRAME_DOMAIN), new Uint8Array([0]), previous, seqBytes, new Uint8Array([final ? 1 : 0]), ciphertext),
  );
}
