// The sealed-request record as the page handles it, the base envelope the page hands to the
// sealer, and the engine identity taken from a verified trust bundle.
import type { EngineTrustBundle } from './engineTrustSeam';

export type JsonValue =
  null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue | undefined };
export type JsonObject = { [key: string]: JsonValue | undefined };

export interface Envelope {
  kiv_version: string;
  alg: string;
  enc: string;
  kid: string;
  recipient: string;
  engine_id?: string | null;
  ts: string;
  nonce: string;
  payload_hash: string;
  payload?: JsonValue;
  ciphertext?: string | null;
  iv?: string | null;
  aad?: JsonValue;
  meta?: JsonValue;
  e2e?: JsonObject | null;
  sig?: string | null;
}

export interface EngineIdentity {
  engine_id: string;
  kex: string;
  mlkem_encapsulation_key: string;
  x25519_public: string;
  ed25519_public: string;
}

export const DEFAULT_RECIPIENT = 'quorvel-gateway';

function randomUuid(): string {
  const source = globalThis.crypto as Crypto | undefined;
  if (!source || typeof source.randomUUID !== 'function') {
    throw new Error('crypto.randomUUID is not available');
  }
  return source.randomUUID();
}

/** The unsealed envelope: nine keys, ten with meta, in the record's order. */
export function buildBaseEnvelope(
  kid: string,
  engineId: string,
  meta?: JsonObject,
  recipient?: string,
  now: Date = new Date(),
): Envelope {
  const base: Envelope = {
    kiv_version: '1.0',
    alg: 'EdDSA',
    enc: 'none',
    kid,
    recipient: recipient ?? DEFAULT_RECIPIENT,
    ts: now.toISOString(),
    nonce: randomUuid(),
    payload_hash: '',
    engine_id: engineId,
  };
  if (meta) base.meta = meta;
  return base;
}

export function engineIdentityFromTrustBundle(bundle: EngineTrustBundle): {
  engineId: string;
  epochId: string;
  identity: EngineIdentity;
} {
  return {
    engineId: bundle.engine_id,
    epochId: bundle.epoch_id,
    identity: {
      engine_id: bundle.engine_id,
      kex: bundle.hybrid.kex,
      mlkem_encapsulation_key: bundle.hybrid.mlkem_encapsulation_key,
      x25519_public: bundle.hybrid.x25519_public,
      ed25519_public: bundle.identity.ed25519_public,
    },
  };
}

/**
 * The request envelope as chunk opening needs it: everything but the sealed request body
 * (`ciphertext`, `payload`), its associated data and the clear `meta`. Opening reads only the
 * engine id, key id, nonce, iv and the exchange fields, so a multi-megabyte request is not
 * sent back to the host with every reply chunk.
 */
export function openingEnvelope(requestEnvelope: Envelope): Envelope {
  const slim: Envelope = { ...requestEnvelope };
  delete slim.ciphertext;
  delete slim.payload;
  delete slim.aad;
  delete slim.meta;
  return slim;
}
