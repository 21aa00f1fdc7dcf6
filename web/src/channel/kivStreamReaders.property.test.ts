// The reply stream's framing and its line reader against any input: a signed reply reads to the
// same text however the network cuts it (into text pieces, or into byte pieces that may split a
// character), and the line reader answers a line kind or nothing for any text, never an
// exception, reading back every line kind it is given as written.
import fc from 'fast-check';
import { beforeAll, describe, expect, it } from 'vitest';
import { propertyParameters, propertyTimeout } from '@/testing/propertyRuns';
import {
  delta,
  makeEngineKey,
  plainCryptoPort,
  signedReplyLines,
  TEST_REQUEST,
  transcriptFor,
  type EngineKeyPair,
} from '@/testing/fakeKivEngine';
import { classifyKivLine, parseKivStreamLine, type KivStreamLine } from './kivStreamLines';
import { consumeKivNdjsonStream, KivStreamEmptyError } from './kivStreamReaders';

let key: EngineKeyPair;
beforeAll(async () => {
  key = await makeEngineKey();
});

const text = (maxLength: number) => fc.string({ unit: 'binary', maxLength });

/** `whole` cut at the given places (any order, repeats allowed). */
function cutAt<T extends { length: number; slice(a: number, b?: number): T }>(
  whole: T,
  cuts: number[],
): T[] {
  const points = [...new Set(cuts.map((c) => c % (whole.length + 1)))].sort((a, b) => a - b);
  const out: T[] = [];
  let from = 0;
  for (const point of points) {
    out.push(whole.slice(from, point));
    from = point;
  }
  out.push(whole.slice(from));
  return out;
}

function byteStream(pieces: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const piece of pieces) controller.enqueue(piece);
      controller.close();
    },
  });
}

async function readReply(
  source: { body: ReadableStream<Uint8Array> } | { textChunks: AsyncIterable<string> },
) {
  try {
    const result = await consumeKivNdjsonStream({
      crypto: plainCryptoPort(),
      clientSession: 1,
      requestEnvelope: TEST_REQUEST,
      transcript: transcriptFor(key),
      ...source,
    });
    return result.text;
  } catch (error) {
    if (error instanceof KivStreamEmptyError) return '';
    throw error;
  }
}

async function* chunks(pieces: string[]): AsyncGenerator<string> {
  for (const piece of pieces) yield piece;
}

// Reply texts made of words, spaces and line breaks: what a model writes, without the repetition
// that the reader stops on by design.
const replyPiece = fc
  .array(fc.oneof(text(8), fc.constantFrom(' ', '\n', '✓', '😀', '中文')), { maxLength: 6 })
  .map((parts) => parts.join(''));

describe('reply stream framing properties', () => {
  it(
    'reads the same reply however the network cuts it',
    async () => {
      await fc.assert(
        fc.asyncProperty(
          fc.array(replyPiece, { minLength: 1, maxLength: 5 }),
          fc.array(fc.nat(), { maxLength: 12 }),
          async (pieces, cuts) => {
            const lines = await signedReplyLines({ key, pieces: pieces.map((p) => delta(p)) });
            const whole = lines.join('\n');
            const expected = await readReply({ textChunks: chunks([whole]) });
            // The reply is the pieces' text, in order (a blank reply reads as empty).
            const joined = pieces.join('');
            expect(expected).toBe(joined.trim() === '' ? '' : joined);
            expect(await readReply({ textChunks: chunks(cutAt(whole, cuts)) })).toBe(expected);
            const bytes = new TextEncoder().encode(whole);
            expect(await readReply({ body: byteStream(cutAt(bytes, cuts)) })).toBe(expected);
          },
        ),
        propertyParameters(),
      );
    },
    propertyTimeout(60),
  );
});

const lineKind: fc.Arbitrary<KivStreamLine> = fc.oneof(
  fc.record(
    { kind: fc.constant('trailer' as const), usage_report: text(20) },
    { requiredKeys: ['kind'] },
  ),
  fc.record(
    { kind: fc.constant('status' as const), phase: text(12), detail: text(20), mode: text(8) },
    { requiredKeys: ['kind', 'phase'] },
  ),
  fc.record({ kind: fc.constant('server_share' as const), server_share: text(40) }),
  fc.record(
    {
      kind: fc.constant('frame' as const),
      seq: fc.integer({ min: 0, max: 2 ** 31 }),
      ciphertext: text(40),
      final: fc.boolean(),
      chain: text(20),
    },
    { requiredKeys: ['kind', 'seq', 'ciphertext', 'final'] },
  ),
);

/** The wire form of a line kind. */
function wire(line: KivStreamLine): string {
  const { kind, ...fields } = line;
  if (kind === 'trailer') return JSON.stringify({ kiv_stream: '1.0', type: 'trailer', ...fields });
  if (kind === 'status') return JSON.stringify({ kiv_stream: '1.0', type: 'status', ...fields });
  return JSON.stringify({ kiv_stream: '1.0', ...fields });
}

describe('reply stream line reader properties', () => {
  it(
    'answers a line kind or nothing for any text',
    () => {
      fc.assert(
        fc.property(fc.oneof(text(200), fc.json()), (line) => {
          const read = parseKivStreamLine(line);
          if (read !== null)
            expect(['trailer', 'status', 'server_share', 'frame']).toContain(read.kind);
          classifyKivLine(line);
        }),
        propertyParameters(),
      );
    },
    propertyTimeout(5),
  );

  it(
    'reads every line kind back as written',
    () => {
      fc.assert(
        fc.property(lineKind, fc.constantFrom('', ' ', '\r', '\t '), (line, pad) => {
          // A status or frame that also carries a server share would read as a share: the engine
          // never writes one, so the generated kinds never carry it.
          expect(parseKivStreamLine(pad + wire(line) + pad)).toEqual(line);
        }),
        propertyParameters(),
      );
    },
    propertyTimeout(5),
  );
});
