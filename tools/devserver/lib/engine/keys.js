// The engine's and the gateway's keys, all derived from the server seed kept in the
// state store, so a restarted server keeps its identity. The envelope side (ML-KEM-768,
// X25519, request opening, reply sealing) is the oracle's.
import { ed25519 } from '@noble/curves/ed25519.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { hexToBytes } from '@noble/hashes/utils.js';

import * as b64u from '../../../kiv-oracle/lib/base64url.js';
import { createEngine } from '../../../kiv-oracle/lib/protocol.js';

const utf8 = new TextEncoder();

function derive(seed, label) {
  return sha256(new Uint8Array([...utf8.encode(`quorvel-devserver ${label}\0`), ...seed]));
}

export function createKeys(serverSeedHex, engineId) {
  const seed = hexToBytes(serverSeedHex);
  const identitySeed = derive(seed, 'engine identity');
  const gatewaySeed = derive(seed, 'gateway identity');
  return {
    engineId,
    identitySeed,
    identityPublic: b64u.encode(ed25519.getPublicKey(identitySeed)),
    gatewayPublic: b64u.encode(ed25519.getPublicKey(gatewaySeed)),
    tokenKey: derive(seed, 'token signing'),
    /** The oracle engine ({identity, secrets}) holding the keys of epoch number `n`. */
    epochEngine(n) {
      return createEngine({ engineId, seed: derive(seed, `epoch ${n}`) });
    },
    signIdentity(bytes) {
      return ed25519.sign(bytes, identitySeed);
    },
  };
}
