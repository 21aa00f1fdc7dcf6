import { beforeAll, describe, expect, it, vi } from 'vitest';
import {
  delta,
  makeEngineKey,
  plainCryptoPort,
  SHARE_LINE,
  signedHeaderLine,
  chainedFrameLines,
  signedReplyLines,
  TEST_REQUEST,
  transcriptFor,
  type EngineKeyPair,
} from '@/testing/fakeKivEngine';
import {
  consumeKivNdjsonStream,
  consumeKivNdjsonTextChunks,
  KivStreamEmptyError,
  kivEmptyReplyMessage,
  MAX_REPLY_LINE_CHARS,
} from './kivStreamReaders';
import { createKivStreamStats } from './kivStreamConsumer';
import { KivTransportError } from './kivTransport';
import { translate } from '@/locales/i18n';

let key: EngineKeyPair;
beforeAll(async () => {
  key = await makeEngineKey();
});

async function* chunksOf(texts: string[]): AsyncGenerator<string> {
  for (const text of texts) yield text;
}

function read(
  lines: string[],
  options: { transcript?: boolean; split?: (text: string) => string[] } = {},
) {
  const port = plainCryptoPort();
  const deltas: string[] = [];
  const text = lines.join('\n');
  const pieces = options.split ? options.split(text) : [text];
  const run = consumeKivNdjsonTextChunks({
    crypto: port,
    clientSession: 3,
    requestEnvelope: TEST_REQUEST,
    transcript: options.transcript === false ? null : transcriptFor(key),
    onDelta: (d) => deltas.push(d),
    textChunks: chunksOf(pieces),
  });
  return { run, deltas, port };
}

describe('reading a signed reply', () => {
  it('opens every frame, whatever the network pieces', async () => {
    const lines = await signedReplyLines({ key, pieces: [delta('Hel'), delta('lo ✓')] });
    const whole = lines.join('\n');
    for (const size of [1, 3, 7, whole.length]) {
      const { run, deltas, port } = read(lines, {
        split: (text) =>
          Array.from({ length: Math.ceil(text.length / size) }, (_, i) =>
            text.slice(i * size, (i + 1) * size),
          ),
      });
      await expect(run).resolves.toEqual({
        text: 'Hello ✓',
        finishReason: undefined,
        toolCalls: [],
        transcriptVerified: true,
      });
      expect(deltas).toEqual(['Hel', 'Hello ✓']);
      expect(port.opened).toEqual([0, 1]);
    }
  });

  it('queues frames until the server share, then opens them in order', async () => {
    const lines = await signedReplyLines({
      key,
      pieces: [delta('a'), delta('b')],
      shareAfterFrames: true,
    });
    const { run, port } = read(lines);
    await expect(run).resolves.toMatchObject({ text: 'ab' });
    expect(port.opened).toEqual([0, 1]);
  });

  it('handles a last line without a line feed, and appends the length notice the engine sealed', async () => {
    const lines = await signedReplyLines({ key, pieces: [delta('partial', {}, 'length')] });
    const { run } = read(lines);
    const result = await run;
    expect(result.finishReason).toBe('length');
    expect(result.text).toBe(`partial\n\n*${translate('en', 'chat.output.limitNotice')}*`);
  });

  it('a finish reason in a status line before any frame does not cut the reply', async () => {
    const lines = await signedReplyLines({
      key,
      pieces: [delta('whole')],
      statusLines: [
        JSON.stringify({
          kiv_stream: '1.0',
          type: 'status',
          phase: 'streaming',
          detail: 'finish_reason=length',
        }),
      ],
    });
    await expect(read(lines).run).resolves.toMatchObject({
      text: 'whole',
      finishReason: undefined,
    });
  });

  it('a repetition loop ends the reply at its cut text', async () => {
    const lines = await signedReplyLines({
      key,
      pieces: [delta('An ordinary start of a reply. '), delta('z'.repeat(45)), delta('more')],
    });
    const { run, port } = read(lines);
    const result = await run;
    expect(result.text).toMatch(
      /^An ordinary start of a reply\.\n\n\*Generation stopped: the model entered a repetitive loop/,
    );
    expect(port.opened).toEqual([0, 1]);
  });
});

describe('a reply whose transcript does not hold', () => {
  it.each([
    [
      'a frame before the header',
      async () => [
        SHARE_LINE,
        ...(await chainedFrameLines(new Uint8Array(32), [
          { seq: 0, bytes: new Uint8Array([0x61]), final: true },
        ])),
      ],
      'transcript_header_missing',
    ],
    [
      'a frame without chain',
      async () => {
        const header = await signedHeaderLine(key, {
          request_nonce: 'nonce-1',
          engine_id: 'engine-1',
          epoch_id: 'epoch-1',
        });
        return [
          header.line,
          SHARE_LINE,
          JSON.stringify({ kiv_stream: '1.0', seq: 0, ciphertext: 'YQ', final: true }),
        ];
      },
      'transcript_chain_missing',
    ],
  ])('%s fails', async (_name, build, code) => {
    const { run } = read(await build());
    await expect(run).rejects.toMatchObject({ code });
  });

  it('a header without a verification key fails', async () => {
    const lines = await signedReplyLines({ key, pieces: [delta('a')] });
    await expect(read(lines, { transcript: false }).run).rejects.toMatchObject({
      code: 'transcript_key_missing',
    });
  });

  it('takes back what was shown and ignores everything after the broken frame', async () => {
    const lines = await signedReplyLines({
      key,
      pieces: [delta('good '), delta('bad'), delta('after')],
    });
    const broken = JSON.parse(lines[3]!) as Record<string, unknown>;
    lines[3] = JSON.stringify({
      ...broken,
      ciphertext: Buffer.from(delta('BAD')).toString('base64url'),
    });
    // A fresh, validly signed header after the failure must not restart the reply either.
    const restart = await signedReplyLines({ key, pieces: [delta('spliced')] });
    const { run, deltas, port } = read([...lines, ...restart]);
    await expect(run).rejects.toMatchObject({ code: 'chain_mismatch' });
    expect(deltas).toEqual(['good ', '']);
    expect(port.opened).toEqual([0]);
  });

  it('a second header cannot restart a chain that already carries frames', async () => {
    const first = await signedReplyLines({
      key,
      pieces: [delta('one'), delta('two')],
      noFinal: true,
    });
    const second = await signedReplyLines({ key, pieces: [delta('other')] });
    const { run, deltas } = read([...first, ...second]);
    await expect(run).rejects.toMatchObject({ code: 'out_of_order' });
    expect(deltas.at(-1)).toBe('');
  });

  it('a stream that stops before its final frame failed, and what it showed is taken back', async () => {
    const lines = await signedReplyLines({
      key,
      pieces: [delta('cut '), delta('short')],
      noFinal: true,
    });
    const { run, deltas } = read(lines);
    await expect(run).rejects.toMatchObject({
      name: 'ReplyVerificationError',
      code: 'truncated',
      detail: 'TranscriptError: transcript ended after 2 frames without a final frame',
      openedText: 'cut short',
      message: 'The reply did not pass verification and was discarded.',
    });
    expect(deltas.at(-1)).toBe('');
  });
});

describe('a reply bent after its first frame', () => {
  const status = (detail: string) =>
    JSON.stringify({ kiv_stream: '1.0', type: 'status', phase: 'streaming', detail });
  const replace = (line: string, fields: Record<string, unknown>) =>
    JSON.stringify({ ...(JSON.parse(line) as Record<string, unknown>), ...fields });
  // Lines of a good reply: header, share, frames 0..2 (2 final). Each row bends it after frame 0.
  const rows: [string, (lines: string[]) => string[], string][] = [
    [
      'a second server share',
      (l) => [
        ...l.slice(0, 3),
        JSON.stringify({ kiv_stream: '1.0', server_share: 'other' }),
        ...l.slice(3),
      ],
      'unexpected_server_share',
    ],
    [
      'an empty server share, which would end the reply early',
      (l) => [
        ...l.slice(0, 3),
        JSON.stringify({ kiv_stream: '1.0', server_share: '' }),
        ...l.slice(3),
      ],
      'unexpected_server_share',
    ],
    [
      'an unsigned status line with a finish reason',
      (l) => [...l.slice(0, 3), status('finish_reason=length'), ...l.slice(3)],
      'unsigned_steering',
    ],
    [
      'a chain that is not base64',
      (l) => [...l.slice(0, 3), replace(l[3]!, { chain: '!!!' }), ...l.slice(4)],
      'malformed_field',
    ],
    [
      'a ciphertext that is not base64',
      (l) => [...l.slice(0, 3), replace(l[3]!, { ciphertext: 'a$b' }), ...l.slice(4)],
      'malformed_field',
    ],
    [
      'a frame spliced in with its chain left as sent',
      (l) => [...l.slice(0, 3), l[4]!, ...l.slice(4)],
      'out_of_order',
    ],
    ['no final frame', (l) => l.slice(0, 3), 'truncated'],
    [
      'a line past the size bound',
      (l) => [...l.slice(0, 3), 'x'.repeat(MAX_REPLY_LINE_CHARS + 1), ...l.slice(3)],
      'line_too_large',
    ],
  ];

  it.each(rows)('%s withdraws the text', async (_name, bend, code) => {
    const lines = await signedReplyLines({
      key,
      pieces: [delta('one '), delta('two '), delta('three')],
    });
    const { run, deltas } = read(bend(lines));
    await expect(run).rejects.toMatchObject({
      name: 'ReplyVerificationError',
      code,
      openedText: 'one ',
    });
    expect(deltas).toEqual(['one ', '']);
  });

  it('a header signature that is not base64 fails before anything is shown', async () => {
    const lines = await signedReplyLines({ key, pieces: [delta('one')] });
    const { run, deltas } = read([replace(lines[0]!, { sig: '%%%' }), ...lines.slice(1)]);
    await expect(run).rejects.toMatchObject({ code: 'malformed_field', openedText: '' });
    expect(deltas).toEqual(['']);
  });

  it('a frame that does not open (AEAD) withdraws the text', async () => {
    const lines = await signedReplyLines({ key, pieces: [delta('one '), delta('two')] });
    const port = plainCryptoPort();
    const open = port.decryptChunk;
    port.decryptChunk = (input) =>
      input.seq === 1 ? Promise.reject(new Error('aead::Error')) : open(input);
    const deltas: string[] = [];
    const run = consumeKivNdjsonTextChunks({
      crypto: port,
      clientSession: 3,
      requestEnvelope: TEST_REQUEST,
      transcript: transcriptFor(key),
      onDelta: (d) => deltas.push(d),
      textChunks: chunksOf([lines.join('\n')]),
    });
    await expect(run).rejects.toMatchObject({
      code: 'decrypt_failed',
      detail: 'frame 1: Error: aead::Error',
      openedText: 'one ',
    });
    expect(deltas).toEqual(['one ', '']);
  });

  it('a connection cut after the first frame withdraws the text, as a dropped connection', async () => {
    const lines = await signedReplyLines({ key, pieces: [delta('one '), delta('two')] });
    async function* cut(): AsyncGenerator<string> {
      yield lines.slice(0, 3).join('\n') + '\n';
      throw new KivTransportError('dropped', 'Recv failure: Connection reset by peer');
    }
    const deltas: string[] = [];
    const run = consumeKivNdjsonTextChunks({
      crypto: plainCryptoPort(),
      clientSession: 3,
      requestEnvelope: TEST_REQUEST,
      transcript: transcriptFor(key),
      onDelta: (d) => deltas.push(d),
      textChunks: cut(),
    });
    await expect(run).rejects.toMatchObject({
      name: 'ReplyInterruptedError',
      detail:
        'KivTransportError: KIV chat failed: network (dropped): Recv failure: Connection reset by peer',
      openedText: 'one ',
    });
    expect(deltas).toEqual(['one ', '']);
  });

  it('any other failure of the pieces stays a reply that did not verify', async () => {
    const lines = await signedReplyLines({ key, pieces: [delta('one '), delta('two')] });
    async function* broken(): AsyncGenerator<string> {
      yield lines.slice(0, 3).join('\n') + '\n';
      throw new TypeError('not a network failure');
    }
    const run = consumeKivNdjsonTextChunks({
      crypto: plainCryptoPort(),
      clientSession: 3,
      requestEnvelope: TEST_REQUEST,
      transcript: transcriptFor(key),
      textChunks: broken(),
    });
    await expect(run).rejects.toMatchObject({
      name: 'ReplyVerificationError',
      code: 'unexpected_failure',
      openedText: 'one ',
    });
  });

  it('the host refusing a line past its bound is reported as such', async () => {
    const lines = await signedReplyLines({ key, pieces: [delta('one '), delta('two')] });
    async function* refused(): AsyncGenerator<string> {
      yield lines.slice(0, 3).join('\n') + '\n';
      throw new Error('kiv_stream_line_too_large');
    }
    const run = consumeKivNdjsonTextChunks({
      crypto: plainCryptoPort(),
      clientSession: 3,
      requestEnvelope: TEST_REQUEST,
      transcript: transcriptFor(key),
      textChunks: refused(),
    });
    await expect(run).rejects.toMatchObject({ code: 'line_too_large', openedText: 'one ' });
  });
});

describe('empty replies', () => {
  const status = (phase: string, detail?: string) =>
    JSON.stringify({ kiv_stream: '1.0', type: 'status', phase, ...(detail ? { detail } : {}) });

  it.each([
    [
      'status lines only',
      async () => [status('thinking')],
      'KIV stream ended before encrypted model output arrived',
    ],
    [
      'a final frame that never got its share',
      async () =>
        (await signedReplyLines({ key, pieces: [delta('x')] })).filter((l) => l !== SHARE_LINE),
      'KIV chat stream contained no reply data',
    ],
    ['nothing at all', async () => [], 'KIV chat stream contained no reply data'],
    [
      'a share and no frames',
      async () => [SHARE_LINE, status('thinking')],
      'Engine returned an empty completion (the engine connected but produced no tokens',
    ],
    [
      'frames that open to nothing',
      async () => signedReplyLines({ key, pieces: [delta('')] }),
      'KIV chat returned ciphertext but no readable reply text',
    ],
  ])('%s', async (_name, build, message) => {
    const error = await read(await build()).run.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(KivStreamEmptyError);
    expect((error as Error).message).toContain(message);
  });

  it('frames without their share and without the final frame are truncated', async () => {
    const lines = (await signedReplyLines({ key, pieces: [delta('x')], noFinal: true })).filter(
      (l) => l !== SHARE_LINE,
    );
    await expect(read(lines).run).rejects.toMatchObject({ code: 'truncated' });
  });

  it.each([
    [{ finishReason: 'stop' }, ' (model finish_reason=stop)'],
    [{ statusDetails: ['empty_completion:'] }, ' (model finish_reason=unknown)'],
    [{ statusPhases: ['streaming', 'thinking'] }, ''],
  ])('the empty completion hint for %j', (fields, hint) => {
    const stats = { ...createKivStreamStats(), sawServerShare: true, ...fields };
    expect(kivEmptyReplyMessage((k, p) => translate('en', k, p), stats)).toBe(
      translate('en', 'confidential.kivEmpty.emptyCompletion', { reasonHint: hint }),
    );
  });
});

describe('byte stream reader', () => {
  it('decodes the bytes as UTF-8 across reads', async () => {
    const bytes = new TextEncoder().encode(
      (await signedReplyLines({ key, pieces: [delta('naïve 😀')] })).join('\n'),
    );
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (let i = 0; i < bytes.length; i += 5) controller.enqueue(bytes.slice(i, i + 5));
        controller.close();
      },
    });
    const result = await consumeKivNdjsonStream({
      crypto: plainCryptoPort(),
      clientSession: 1,
      requestEnvelope: TEST_REQUEST,
      transcript: transcriptFor(key),
      body,
    });
    expect(result.text).toBe('naïve 😀');
  });

  it('needs a body or text chunks', async () => {
    await expect(
      consumeKivNdjsonStream({
        crypto: plainCryptoPort(),
        clientSession: 1,
        requestEnvelope: TEST_REQUEST,
        transcript: null,
      }),
    ).rejects.toThrow('KIV stream requires body or textChunks');
  });
});

describe('stream trace', () => {
  it('writes the reply summary to the console only when the switch is on', async () => {
    const lines = await signedReplyLines({ key, pieces: [delta('a')] });
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => undefined);
    await read(lines).run;
    expect(debug).not.toHaveBeenCalled();
    window.localStorage.setItem('quorvel.debugKivStream', '1');
    await read(lines).run;
    expect(debug).toHaveBeenCalledWith(
      '[kiv-debug]',
      expect.objectContaining({
        message: 'reply read',
        data: expect.objectContaining({ ciphertextFrames: 1, sawServerShare: true }),
      }),
    );
  });
});
