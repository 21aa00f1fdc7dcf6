// ML-KEM-768 vectors from @noble/post-quantum, for byte-for-byte comparison with the host.
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';

import * as b64u from './base64url.js';

function bytes(text, what, length) {
  const b = b64u.decodeOrThrow(text, what);
  if (length !== undefined && b.length !== length) throw new Error(`${what} must be ${length} bytes`);
  return b;
}

/** Deterministic key generation from the 64-byte seed d || z. */
export function keygen(seed) {
  const { publicKey, secretKey } = ml_kem768.keygen(bytes(seed, 'seed', 64));
  return { encapsulation_key: b64u.encode(publicKey), decapsulation_key: b64u.encode(secretKey) };
}

/** Encapsulation; deterministic with the 32-byte `message`. Throws for a key failing the modulus check. */
export function encapsulate(encapsulationKey, message) {
  const ek = bytes(encapsulationKey, 'encapsulation_key', 1184);
  const m = message === undefined ? undefined : bytes(message, 'message', 32);
  const { cipherText, sharedSecret } = ml_kem768.encapsulate(ek, m);
  return { ciphertext: b64u.encode(cipherText), shared_secret: b64u.encode(sharedSecret) };
}

export function decapsulate(decapsulationKey, ciphertext) {
  const dk = bytes(decapsulationKey, 'decapsulation_key', 2400);
  const c = bytes(ciphertext, 'ciphertext', 1088);
  return { shared_secret: b64u.encode(ml_kem768.decapsulate(c, dk)) };
}
