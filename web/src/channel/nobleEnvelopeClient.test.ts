// The page's own envelope client against the engine side of the protocol (tools/kiv-oracle, the
// implementation the host's envelope library is proven against): sealed requests open there,
// with their payload hash and signature, and its sealed reply chunks open here.
import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startKivOracle, type KivOracleProcess } from '@/testing/kivOracleProcess';
import { base64UrlToBytes, bytesToBase64Url, hexToBytes } from './base64url';
import { canonicalJsonText } from './canonicalJson';
import { signEnvelopeWithSeed } from './envelopeSigner';
import type { EngineTrustBundle } from './engineTrustSeam';
import type { EngineIdentity, Envelope, JsonValue } from './kivEnvelope';
import { buildBaseEnvelope } from './kivEnvelope';
import {
  createNobleEnvelopeClient,
  payloadHash,
  x25519Agree,
  x25519PublicKey,
} from './nobleEnvelopeClient';
import { encryptWithClientProvider, WasmClientCryptoProvider } from './wasmCryptoPort';

const SEED_HEX = '9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60';
const CLIENT_PUBLIC = bytesToBase64Url(new Uint8Array(ed25519.getPublicKey(hexToBytes(SEED_HEX))));
const PAYLOAD: JsonValue = {
  model: 'm',
  messages: [{ role: 'user', content: 'hello é 🌍 "quoted" \u0001' }],
  stream: true,
  temperature: 0.7,
  max_tokens: 512,
};

interface OpenedRequest {
  plaintext: string;
  payload_hash_ok: boolean;
  computed_payload_hash: string;
  signature_valid: boolean | null;
  has_client_share: boolean;
  e2e_keys: string[];
  checks: Record<string, boolean>;
}

let oracle: KivOracleProcess;
let identity: EngineIdentity;

beforeAll(async () => {
  oracle = startKivOracle();
  const engine = await oracle.call<{ identity: EngineIdentity }>('engine.create', {
    engine_id: 'engine-browser',
    seed: bytesToBase64Url(new Uint8Array(32).fill(7)),
  });
  identity = engine.identity;
});

afterAll(() => oracle.close());

function bundleOf(engine: EngineIdentity, epochId: string): EngineTrustBundle {
  return {
    engine_id: engine.engine_id,
    epoch_id: epochId,
    hybrid: {
      kex: engine.kex,
      mlkem_encapsulation_key: engine.mlkem_encapsulation_key,
      x25519_public: engine.x25519_public,
    },
    identity: { ed25519_public: engine.ed25519_public },
  } as unknown as EngineTrustBundle;
}

async function sealSigned(client = createNobleEnvelopeClient(), payload: JsonValue = PAYLOAD) {
  const provider = new WasmClientCryptoProvider(client);
  const sealed = await encryptWithClientProvider(
    provider,
    {
      gatewayBaseUrl: '',
      engineId: identity.engine_id,
      tlsClientCertSha256: '',
      kid: 'client-key',
      payload,
      forceTrustRefresh: false,
    },
    bundleOf(identity, 'epoch-7'),
    (envelope) => signEnvelopeWithSeed(envelope, SEED_HEX),
  );
  return { client, ...sealed };
}

function openAtEngine(envelope: Envelope) {
  return oracle.call<OpenedRequest>('request.open', {
    engine_id: identity.engine_id,
    envelope: JSON.stringify(envelope),
    client_ed25519_public: CLIENT_PUBLIC,
  });
}

describe('sealing a request', () => {
  it('opens on the engine side with its payload, hash and signature, and the host e2e layout', async () => {
    const { envelope } = await sealSigned();
    const opened = await openAtEngine(envelope);
    expect(opened.plaintext).toBe(JSON.stringify(PAYLOAD));
    expect(opened.payload_hash_ok).toBe(true);
    expect(envelope.payload_hash).toBe(await payloadHash(PAYLOAD));
    expect(opened.signature_valid).toBe(true);
    expect(opened.has_client_share).toBe(true);
    expect(Object.values(opened.checks).every(Boolean)).toBe(true);
    // The host's member order, the epoch added last by the page.
    expect(opened.e2e_keys).toEqual([
      'kex',
      'client_share',
      'mlkem_ciphertext',
      'client_x25519',
      'content_alg',
      'engine_mlkem_encap',
      'engine_x25519',
      'ephemeral_epoch',
    ]);
    expect(envelope.enc).toBe('e2e-hybrid-pq');
    expect(envelope.payload).toBeUndefined();
    expect(base64UrlToBytes(envelope.ciphertext!).length).toBe(
      new TextEncoder().encode(JSON.stringify(PAYLOAD)).length + 16,
    );
  });

  it('draws fresh keys, iv and ciphertext for each seal of the same payload', async () => {
    const first = (await sealSigned()).envelope;
    const second = (await sealSigned()).envelope;
    expect(first.payload_hash).toBe(second.payload_hash);
    expect(first.iv).not.toBe(second.iv);
    expect(first.ciphertext).not.toBe(second.ciphertext);
    expect(first.e2e?.client_share).not.toBe(second.e2e?.client_share);
  });

  it('refuses engine keys of the wrong size or kind before sealing anything', async () => {
    const client = createNobleEnvelopeClient();
    const base = buildBaseEnvelope('k', identity.engine_id);
    const cases: [Partial<EngineIdentity>, string][] = [
      [{ mlkem_encapsulation_key: 'AAAA' }, 'invalid share length: expected 1184, got 3'],
      [
        { x25519_public: bytesToBase64Url(new Uint8Array(31)) },
        'invalid share length: expected 32, got 31',
      ],
      [
        { x25519_public: bytesToBase64Url(new Uint8Array(32)) },
        'x25519 error: all-zero shared secret (low-order public key)',
      ],
    ];
    for (const [change, message] of cases) {
      await expect(
        client.clientEncryptRequest({ ...identity, ...change }, PAYLOAD, base, true),
      ).rejects.toThrow(message);
    }
  });
});

describe('payload hash against the engine side', () => {
  // Texts and numbers where a page-only canonical form parts from the host's: each payload is
  // sealed, opened by the engine side (what the gateway runs) and its hash must match there.
  const cases: [string, JsonValue][] = [
    ['control characters', '\u0000\u0001\u001f\b\f\n\r\t"\\/'],
    ['DEL and C1 controls', 'a\u007fb\u0080\u0085\u009fc\u00a0'],
    ['paired surrogates', 'emoji 😀 𝄞'],
    ['line separators', '\u2028\u2029'],
    ['small numbers', [0.0000015, 1.5e-7, 0.00001, 1e-300]],
    ['large numbers', [1e21, 1e20, 1e16, 123456789012345680000, 1.7976931348623157e308]],
    ['zero and negative zero', [0, -0, -0.5]],
    ['64-bit edges', [2 ** 53, 2 ** 63, 2 ** 64, -(2 ** 63), -(2 ** 64), Number.MAX_SAFE_INTEGER]],
    ['fractions', [0.1, 0.7, 1.5, 123.456, -2.5e-3]],
    ['key order', { '\uffff': 1, '😀': 2, é: 3, a: 4, '\u0080': 5, ab: 6, '': 7 }],
  ];

  it.each(cases)('%s: the engine computes the same hash', async (_name, value) => {
    const payload: JsonValue = { model: 'm', messages: [{ role: 'user', content: value }] };
    const { envelope } = await sealSigned(createNobleEnvelopeClient(), payload);
    const opened = await openAtEngine(envelope);
    expect(opened.computed_payload_hash).toBe(envelope.payload_hash);
    expect(opened.payload_hash_ok).toBe(true);
    const engineForm = await oracle.call<{ canonical: string }>('canonical', {
      json: JSON.stringify(value),
    });
    expect(canonicalJsonText(value)).toBe(engineForm.canonical);
  });

  it('sends a lone surrogate as U+FFFD, which the engine accepts', async () => {
    const payload: JsonValue = { content: 'x\ud800y\udc00z', ['k\udbff']: 1 };
    const { envelope } = await sealSigned(createNobleEnvelopeClient(), payload);
    const opened = await openAtEngine(envelope);
    expect(opened.plaintext).toBe('{"content":"x\ufffdy\ufffdz","k\ufffd":1}');
    expect(opened.payload_hash_ok).toBe(true);
  });

  it('seals to an engine whose key exchange carries another name', async () => {
    const client = createNobleEnvelopeClient();
    const base = buildBaseEnvelope('k', identity.engine_id);
    const { envelope } = await client.clientEncryptRequest(
      { ...identity, kex: 'X25519MLKEM768-draft' },
      PAYLOAD,
      base,
      false,
    );
    expect(envelope.e2e?.kex).toBe('X25519MLKEM768');
    expect((await openAtEngine(envelope)).plaintext).toBe(JSON.stringify(PAYLOAD));
  });
});

describe('opening reply chunks', () => {
  const texts = ['{"delta":"Hel"}', '', '{"delta":"w\u00f6rld \u{1F30D}"}'];

  async function sealedReply(requestEnvelope: Envelope) {
    return oracle.call<{ server_share: string; chunks: { seq: number; ciphertext: string }[] }>(
      'reply.seal',
      {
        request_envelope: JSON.stringify(requestEnvelope),
        chunks: [...texts.map((text) => ({ text })), { seq: 0xffffffff, text: 'last' }],
      },
    );
  }

  it('opens the engine-sealed chunks to the same bytes, in any order and more than once', async () => {
    const { client, clientSession, requestEnvelope } = await sealSigned();
    const reply = await sealedReply(requestEnvelope);
    const decoder = new TextDecoder();
    const open = (i: number) =>
      client.clientDecryptResponseChunk(
        clientSession,
        requestEnvelope,
        reply.server_share,
        reply.chunks[i]!.seq,
        reply.chunks[i]!.ciphertext,
      );
    for (const i of [3, 0, 1, 2, 0]) {
      expect(decoder.decode(await open(i))).toBe([...texts, 'last'][i]);
    }
    await client.clientSessionFree(clientSession);
    await expect(open(0)).rejects.toThrow(`unknown KIV client session: ${clientSession}`);
  });

  it('refuses a changed chunk, a wrong seq, a bad share and a short chunk, leaving the session usable', async () => {
    const { client, clientSession, requestEnvelope } = await sealSigned();
    const reply = await sealedReply(requestEnvelope);
    const chunk = reply.chunks[0]!;
    const flipped = base64UrlToBytes(chunk.ciphertext);
    flipped[0]! ^= 1;
    const open = (share: string, seq: number, ciphertext: string) =>
      client.clientDecryptResponseChunk(clientSession, requestEnvelope, share, seq, ciphertext);
    const cases: [string, number, string, string][] = [
      [reply.server_share, 0, bytesToBase64Url(flipped), 'aead::Error'],
      [reply.server_share, 1, chunk.ciphertext, 'aead::Error'],
      [reply.server_share.slice(0, -4), 0, chunk.ciphertext, 'invalid share length: expected 1120'],
      ['not base64 !', 0, chunk.ciphertext, 'server_share'],
      [reply.server_share, 0, bytesToBase64Url(new Uint8Array(15)), 'chunk too short'],
      [reply.server_share, -1, chunk.ciphertext, 'invalid chunk seq: -1'],
    ];
    for (const [share, seq, ciphertext, message] of cases) {
      await expect(open(share, seq, ciphertext)).rejects.toThrow(message);
    }
    expect(new TextDecoder().decode(await open(reply.server_share, 0, chunk.ciphertext))).toBe(
      texts[0],
    );
  });

  it('keeps sessions apart: a reply sealed for one session does not open in another', async () => {
    const client = createNobleEnvelopeClient();
    const first = await sealSigned(client);
    const second = await sealSigned(client);
    const reply = await sealedReply(first.requestEnvelope);
    await expect(
      client.clientDecryptResponseChunk(
        second.clientSession,
        first.requestEnvelope,
        reply.server_share,
        0,
        reply.chunks[0]!.ciphertext,
      ),
    ).rejects.toThrow('aead::Error');
  });
});

describe('X25519 on Web Crypto', () => {
  it('gives the same public keys and shared values as the noble library', async () => {
    for (let i = 0; i < 4; i += 1) {
      const a = crypto.getRandomValues(new Uint8Array(32));
      const b = crypto.getRandomValues(new Uint8Array(32));
      expect(await x25519PublicKey(a)).toEqual(x25519.getPublicKey(a));
      expect(await x25519Agree(a, x25519.getPublicKey(b))).toEqual(
        x25519.getSharedSecret(a, x25519.getPublicKey(b)),
      );
    }
  });
});
