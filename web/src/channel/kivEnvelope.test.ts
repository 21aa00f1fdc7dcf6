import { describe, expect, it } from 'vitest';
import { canonicalJsonText, envelopeSigningForm } from './canonicalJson';
import {
  buildBaseEnvelope,
  engineIdentityFromTrustBundle,
  openingEnvelope,
  type Envelope,
} from './kivEnvelope';
import { SessionTextDecoders } from './sessionTextDecoders';

describe("page canonical JSON (the host's form)", () => {
  it.each([
    ['literals', [null, true, false], '[null,true,false]'],
    ['integral double', 100.0, '100'],
    ['negative zero', -0, '0'],
    ['large number', 1e21, '1e+21'],
    ['integer beyond 64 bits', 1e20, '1e+20'],
    ['beyond 2^53, as sent', 2 ** 63, '9223372036854776000'],
    ['small number', 1.5e-7, '1.5e-7'],
    ['small number in plain JSON', 0.0000015, '1.5e-6'],
    ['fraction', 0.1, '0.1'],
    ['escapes', '"\\\b\f\n\r\t\u0001', '"\\"\\\\\\b\\f\\n\\r\\t\\u0001"'],
    ['DEL and C1 controls escaped', '\u007f\u0080\u009f\u00a0', '"\\u007f\\u0080\\u009f\u00a0"'],
    ['kept as is', '/\u2028é😀', '"/\u2028é😀"'],
    [
      'keys sorted, no spaces',
      { b: 1, a: { d: [1, 2], c: 'x' } },
      '{"a":{"c":"x","d":[1,2]},"b":1}',
    ],
    ['UTF-8 key order', { '\uffff': 1, '😀': 2 }, '{"\uffff":1,"😀":2}'],
  ])('%s', (_name, value, expected) => {
    expect(canonicalJsonText(value)).toBe(expected);
  });

  it.each([
    ['non-finite number', Number.NaN, 'non-finite number'],
    ['member without a value', { a: undefined }, 'has no value'],
  ])('rejects a %s', (_name, value, message) => {
    expect(() => canonicalJsonText(value)).toThrow(message);
  });
});

describe('envelope signing form', () => {
  it('covers the signed fields only, absent texts as empty', () => {
    const envelope = {
      kiv_version: '1.0',
      alg: 'EdDSA',
      enc: 'e2e',
      kid: 'k',
      recipient: 'r',
      ts: 't',
      nonce: 'n',
      payload_hash: null as unknown as string,
      payload: { x: 1 },
      ciphertext: 'c',
      iv: 'i',
      aad: null,
      meta: { m: 1 },
      engine_id: 'e',
      e2e: { kex: 'x' },
      sig: 's',
    } satisfies Envelope;
    expect(envelopeSigningForm(envelope)).toEqual({
      kiv_version: '1.0',
      alg: 'EdDSA',
      enc: 'e2e',
      kid: 'k',
      recipient: 'r',
      ts: 't',
      nonce: 'n',
      payload_hash: '',
      ciphertext: 'c',
      iv: 'i',
      engine_id: 'e',
      e2e: { kex: 'x' },
    });
  });
});

describe('base envelope', () => {
  it.each([
    ['without meta', undefined, 9],
    ['with meta', { conversation_id: 'c' }, 10],
  ])('%s has its keys in order', (_name, meta, count) => {
    const base = buildBaseEnvelope(
      'kid-1',
      'engine-1',
      meta,
      undefined,
      new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)),
    );
    expect(Object.keys(base)).toEqual(
      [
        'kiv_version',
        'alg',
        'enc',
        'kid',
        'recipient',
        'ts',
        'nonce',
        'payload_hash',
        'engine_id',
        'meta',
      ].slice(0, count),
    );
    expect(base.ts).toBe('2026-01-02T03:04:05.006Z');
    expect(base.recipient).toBe('quorvel-gateway');
    expect(base.payload_hash).toBe('');
    expect(base.nonce).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
  });

  it('takes the engine identity from a trust bundle', () => {
    const bundle = {
      engine_id: 'e',
      epoch_id: 'ep',
      hybrid: { kex: 'X25519MLKEM768', mlkem_encapsulation_key: 'mk', x25519_public: 'xk' },
      identity: { ed25519_public: 'ed' },
    };
    expect(engineIdentityFromTrustBundle(bundle)).toEqual({
      engineId: 'e',
      epochId: 'ep',
      identity: {
        engine_id: 'e',
        kex: 'X25519MLKEM768',
        mlkem_encapsulation_key: 'mk',
        x25519_public: 'xk',
        ed25519_public: 'ed',
      },
    });
  });

  it('opening form leaves out the request body, its associated data and meta', () => {
    const full = {
      ...buildBaseEnvelope('k', 'e', { m: 1 }),
      ciphertext: 'c'.repeat(1000),
      aad: { a: 1 },
      iv: 'iv',
      e2e: { kex: 'x' },
      payload: null,
      sig: 's',
    };
    const opening = openingEnvelope(full);
    const kept: Record<string, unknown> = { ...full };
    for (const dropped of ['ciphertext', 'aad', 'meta', 'payload']) delete kept[dropped];
    expect(opening).toStrictEqual(kept);
  });
});

describe('session text decoders', () => {
  const bytes = (...values: number[]) => new Uint8Array(values);
  it('joins a character split between chunks and keeps sessions apart', () => {
    const decoders = new SessionTextDecoders();
    // "a€b" with the euro sign (E2 82 AC) cut after its first byte, while session 2 decodes.
    expect(decoders.push(1, bytes(0x61, 0xe2))).toBe('a');
    expect(decoders.push(2, bytes(0xc3))).toBe('');
    expect(decoders.push(1, bytes(0x82, 0xac, 0x62))).toBe('€b');
    expect(decoders.push(2, bytes(0xa9))).toBe('é');
  });

  it.each([
    [
      'an invalid byte becomes U+FFFD, the next chunk is unaffected',
      [[0x61, 0xff], [0x62]],
      ['a\ufffd', 'b'],
      '',
    ],
    ['a byte-order mark at the start is dropped', [[0xef, 0xbb, 0xbf, 0x61]], ['a'], ''],
    ['finish gives U+FFFD for a cut character', [[0x61, 0xf0, 0x9f]], ['a'], '\ufffd'],
  ])('%s', (_name, chunks, texts, finished) => {
    const decoders = new SessionTextDecoders();
    expect(chunks.map((c) => decoders.push(7, bytes(...c)))).toEqual(texts);
    expect(decoders.finish(7)).toBe(finished);
    expect(decoders.finish(7)).toBe('');
    expect(decoders.size).toBe(0);
  });
});
