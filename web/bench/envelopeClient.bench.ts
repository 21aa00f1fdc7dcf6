// The page's own envelope client (no desktop host): sealing a 100 KB request (with a response
// session) and opening a 4 KB reply chunk, first chunk (reply key derived) and later chunks
// (key kept). CPU time per operation, next to the host's bench_kiv_crypto
// (BM_SealRequest/102400, BM_OpenReplyChunk/4096). Run: npm run bench (or make bench).
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { x25519 } from '@noble/curves/ed25519.js';
import { bytesToBase64Url } from '../src/channel/base64url';
import type { EngineIdentity, Envelope } from '../src/channel/kivEnvelope';
import { buildBaseEnvelope } from '../src/channel/kivEnvelope';
import {
  chunkNonce,
  createNobleEnvelopeClient,
  deriveE2eKey,
} from '../src/channel/nobleEnvelopeClient';
import { chacha20poly1305 } from '@noble/ciphers/chacha.js';

function cpuMicros(run: () => Promise<void>, times: number): Promise<number> {
  const start = process.cpuUsage();
  let chain = Promise.resolve();
  for (let i = 0; i < times; i += 1) chain = chain.then(run);
  return chain.then(() => {
    const used = process.cpuUsage(start);
    return (used.user + used.system) / times;
  });
}

const engineMlkem = ml_kem768.keygen(new Uint8Array(64).fill(3));
const engineX = new Uint8Array(32).fill(5);
const identity: EngineIdentity = {
  engine_id: 'engine-bench',
  kex: 'X25519MLKEM768',
  mlkem_encapsulation_key: bytesToBase64Url(new Uint8Array(engineMlkem.publicKey)),
  x25519_public: bytesToBase64Url(new Uint8Array(x25519.getPublicKey(engineX))),
  ed25519_public: '',
};
const payload = { model: 'm', messages: [{ role: 'user', content: 'r'.repeat(100 * 1024) }] };

/** The engine's reply to a sealed request: server share and one sealed 4 KB chunk. */
function engineReply(request: Envelope): { serverShare: string; chunk: string } {
  const share = Buffer.from(String(request.e2e?.client_share), 'base64url');
  const { cipherText, sharedSecret } = ml_kem768.encapsulate(share.subarray(0, 1184));
  const eph = new Uint8Array(32).fill(9);
  const shared = x25519.getSharedSecret(eph, share.subarray(1184));
  const key = deriveE2eKey(
    new Uint8Array([...sharedSecret, ...shared]),
    'response',
    identity.engine_id,
    request.kid,
    request.nonce,
  );
  const iv = Buffer.from(String(request.iv), 'base64url');
  const seq = new Uint8Array([0, 0, 0, 5]);
  const sealed = chacha20poly1305(key, chunkNonce(iv, 5), seq).encrypt(
    new Uint8Array(4096).fill(114),
  );
  return {
    serverShare: Buffer.from([...cipherText, ...x25519.getPublicKey(eph)]).toString('base64url'),
    chunk: Buffer.from(sealed).toString('base64url'),
  };
}

const client = createNobleEnvelopeClient();
const seal = await cpuMicros(async () => {
  const sealed = await client.clientEncryptRequest(
    identity,
    payload,
    buildBaseEnvelope('k', identity.engine_id),
    true,
  );
  await client.clientSessionFree(sealed.client_session!);
}, 20);

const sealed = await client.clientEncryptRequest(
  identity,
  payload,
  buildBaseEnvelope('k', identity.engine_id),
  true,
);
const reply = engineReply(sealed.envelope);
const session = sealed.client_session!;
/** A fresh session and the engine's reply to it; opening the chunk then derives the reply key again. */
async function freshReply(open: boolean): Promise<void> {
  const fresh = createNobleEnvelopeClient();
  const s = await fresh.clientEncryptRequest(
    identity,
    { m: 1 },
    buildBaseEnvelope('k', identity.engine_id),
    true,
  );
  const r = engineReply(s.envelope);
  if (open) {
    await fresh.clientDecryptResponseChunk(
      s.client_session!,
      s.envelope,
      r.serverShare,
      5,
      r.chunk,
    );
  }
}
const firstChunk = await cpuMicros(() => freshReply(true), 20);
const setupOnly = await cpuMicros(() => freshReply(false), 20);
const laterChunk = await cpuMicros(async () => {
  await client.clientDecryptResponseChunk(
    session,
    sealed.envelope,
    reply.serverShare,
    5,
    reply.chunk,
  );
}, 200);

console.log(
  JSON.stringify({
    bench: 'envelope_client_page',
    seal_100kb_us: Math.round(seal),
    open_4kb_first_chunk_us: Math.round(firstChunk - setupOnly),
    open_4kb_later_chunk_us: Math.round(laterChunk),
  }),
);
