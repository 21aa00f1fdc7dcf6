// The oracle's operations by name, as the line protocol and the CLI call them. Each
// takes one params object (binary values base64url) and returns a JSON-able result or
// throws an Error whose message becomes the reply's `error`.
//
// Envelopes travel as JSON *text* (a string), never as embedded objects, so that the
// number kinds the canonical form depends on survive the trip.
import * as b64u from './base64url.js';
import { canonicalText, parse as parseJson } from './json.js';
import * as mlkem from './mlkem.js';
import * as protocol from './protocol.js';

export function createSession() {
  // Engines made with engine.create, by engine id (the simulator's registry).
  const engines = new Map();

  function engineOf(params) {
    if (params.engine) return params.engine;
    const engine = engines.get(params.engine_id);
    if (!engine) throw new Error(`unknown engine ${params.engine_id}`);
    return engine;
  }

  const optionalBytes = (text, what) => (text === undefined ? undefined : b64u.decodeOrThrow(text, what));

  const ops = {
    ping: () => ({ oracle: 'kiv-oracle', protocol: 1 }),

    'mlkem768.keygen': (p) => mlkem.keygen(p.seed),
    'mlkem768.encapsulate': (p) => mlkem.encapsulate(p.encapsulation_key, p.message),
    'mlkem768.decapsulate': (p) => mlkem.decapsulate(p.decapsulation_key, p.ciphertext),

    'engine.create': (p) => {
      const engine = protocol.createEngine({ engineId: p.engine_id, kex: p.kex, seed: optionalBytes(p.seed, 'seed') });
      engines.set(engine.identity.engine_id, engine);
      return engine;
    },

    'request.open': (p) =>
      protocol.openRequest(engineOf(p), p.envelope, {
        clientPublicKey: optionalBytes(p.client_ed25519_public, 'client_ed25519_public'),
      }),

    'reply.seal': (p) =>
      protocol.sealReply(p.request_envelope, p.chunks ?? [], {
        mlkemMessage: optionalBytes(p.mlkem_message, 'mlkem_message'),
        x25519Secret: optionalBytes(p.x25519_secret, 'x25519_secret'),
      }),

    canonical: (p) => {
      const value = parseJson(p.json);
      return { canonical: canonicalText(value), payload_hash: protocol.payloadHash(value) };
    },
  };

  return {
    call(op, params) {
      const fn = ops[op];
      if (!fn) throw new Error(`unknown op ${op}`);
      return fn(params ?? {});
    },
    ops: Object.keys(ops),
  };
}
