// Cost per delta of a streamed confidential reply as the reply grows to 50,000 characters:
// every frame is chain-checked, opened (a stand-in port), decoded into the display text and
// watched for repetition, as the stream reader does. The cost of a delta must not grow with
// the length of the text before it. Run: npm run bench (or make bench).
import { consumeKivNdjsonTextChunks } from '../src/channel/kivStreamReaders';
import {
  delta,
  makeEngineKey,
  plainCryptoPort,
  signedReplyLines,
  TEST_REQUEST,
  transcriptFor,
} from '../src/testing/fakeKivEngine';

const REPLY_CHARS = 50_000;
const DELTA_CHARS = 5;
const WORDS = 'the quick brown fox jumps over a lazy dog while engines stream tokens '.split(' ');

function replyPieces(): string[] {
  const pieces: string[] = [];
  let text = '';
  for (let i = 0; text.length < REPLY_CHARS; i += 1) text += `${WORDS[i % WORDS.length]} `;
  for (let at = 0; at < REPLY_CHARS; at += DELTA_CHARS)
    pieces.push(delta(text.slice(at, at + DELTA_CHARS)));
  return pieces;
}

async function streamOnce(lines: string[], transcript: ReturnType<typeof transcriptFor>) {
  const stamps: number[] = [];
  const displayLengths: number[] = [];
  async function* oneLineAtATime(): AsyncGenerator<string> {
    for (const line of lines) yield `${line}\n`;
  }
  const started = performance.now();
  const result = await consumeKivNdjsonTextChunks({
    crypto: plainCryptoPort(),
    clientSession: 1,
    requestEnvelope: TEST_REQUEST,
    transcript,
    textChunks: oneLineAtATime(),
    onDelta: (text) => {
      stamps.push(performance.now());
      displayLengths.push(text.length);
    },
  });
  if (result.text.length !== REPLY_CHARS)
    throw new Error(`reply of ${result.text.length} characters`);
  return { stamps, displayLengths, total: performance.now() - started };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

async function main(): Promise<void> {
  const key = await makeEngineKey();
  const lines = await signedReplyLines({ key, pieces: replyPieces() });
  await streamOnce(lines, transcriptFor(key)); // warm-up run
  const { stamps, displayLengths, total } = await streamOnce(lines, transcriptFor(key));
  const deltas = stamps.length;
  const tenth = Math.floor(deltas / 10);
  const gaps = stamps.slice(1).map((t, i) => (t - stamps[i]!) * 1000);
  const window = (from: number, to: number) => median(gaps.slice(from, to));
  const rows = [
    ['deltas 1-10%', window(0, tenth), displayLengths[tenth]!],
    [
      'deltas 45-55%',
      window(Math.floor(4.5 * tenth), Math.floor(5.5 * tenth)),
      displayLengths[Math.floor(5.5 * tenth)]!,
    ],
    ['deltas 90-100%', window(deltas - tenth - 1, deltas - 1), displayLengths[deltas - 1]!],
  ] as const;
  console.log(
    `reply stream: ${deltas} deltas, ${REPLY_CHARS} characters, ${total.toFixed(0)} ms in all`,
  );
  for (const [name, micros, length] of rows) {
    console.log(
      `  ${name.padEnd(16)} ${micros.toFixed(1).padStart(8)} µs per delta, median (display up to ${length} characters)`,
    );
  }
  console.log(`  last tenth / first tenth: ${(rows[2][1] / rows[0][1]).toFixed(2)}x`);
}

void main();
