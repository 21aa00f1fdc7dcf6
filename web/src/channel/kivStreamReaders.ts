// The two readers of a confidential reply stream (text chunks from the host's streamed
// POST, or a byte stream), their result, the empty-reply error and its message.
import { outputLimitNotice, translate, type TranslationParams } from '@/locales/i18n';
import type { KivCryptoPort } from './kivCryptoPort';
import type { Envelope } from './kivEnvelope';
import {
  createKivStreamConsumer,
  createKivStreamStats,
  type KivStatusLine,
  type KivStreamStats,
} from './kivStreamConsumer';
import { createKivStreamDebugTrace } from './kivStreamDebugTrace';
import type { ToolCall } from '@/chat/reply/replyDisplay';
import { TranscriptError, type TranscriptKey } from './responseTranscript';
import { replyFailure } from './replyVerification';
import { bodyReadFailure, isKivTransportError } from './kivTransport';
import { hasLengthNotice, StopOnRepeatSignal } from '@/chat/stopOnRepeat';

export interface KivReaderResult {
  text: string;
  finishReason?: string;
  toolCalls: ToolCall[];
  /** False for a reply that carried no transcript (one JSON object): nothing showed that it
   *  comes from the engine. */
  transcriptVerified: boolean;
}

export type Translate = (key: string, params?: TranslationParams) => string;

const englishTranslate: Translate = (key, params) => translate('en', key, params);

export function kivEmptyReplyMessage(t: Translate, stats: KivStreamStats): string {
  if (!stats.sawServerShare && stats.statusPhases.length > 0)
    return t('confidential.kivEmpty.statusOnly');
  if (stats.sawServerShare && stats.ciphertextFrames === 0) {
    let reason = stats.finishReason ?? stats.statusFinishReason;
    if (reason === undefined) {
      const detail = stats.statusDetails.find((d) => d.startsWith('empty_completion:'));
      if (detail !== undefined) {
        const rest = detail.slice('empty_completion:'.length).trim();
        reason = rest === '' ? 'unknown' : rest;
      }
    }
    let reasonHint = '';
    if (reason !== undefined) reasonHint = t('confidential.kivEmpty.reasonFinish', { reason });
    else if (stats.statusPhases.includes('streaming')) reasonHint = '';
    else if (stats.statusPhases.includes('thinking'))
      reasonHint = t('confidential.kivEmpty.reasonNoTokens');
    return t('confidential.kivEmpty.emptyCompletion', { reasonHint });
  }
  if (stats.ciphertextFrames > 0) return t('confidential.kivEmpty.noReadableText');
  return t('confidential.kivEmpty.noReplyData');
}

export class KivStreamEmptyError extends Error {
  constructor(readonly stats: KivStreamStats) {
    super(kivEmptyReplyMessage(englishTranslate, stats));
    this.name = 'KivStreamEmptyError';
  }
}

function isAbort(error: unknown): boolean {
  return (error as { name?: unknown } | null)?.name === 'AbortError';
}

function abortError(): Error {
  if (typeof DOMException === 'function') return new DOMException('Aborted', 'AbortError');
  const error = new Error('Aborted');
  error.name = 'AbortError';
  return error;
}

export interface KivReaderOptions {
  crypto: KivCryptoPort;
  clientSession: number;
  requestEnvelope: Envelope;
  transcript: TranscriptKey | null | undefined;
  onDelta?: (text: string) => void;
  onStatus?: (status: KivStatusLine) => void;
  signal?: AbortSignal;
}

/**
 * The longest reply line read. A line is one frame (a few hundred bytes: one sealed delta),
 * the header, a status or the share (1.6 KB); a megabyte is thousands of times the largest of
 * them and still bounds what one line may hold in memory and cost to parse, hash and open.
 */
export const MAX_REPLY_LINE_CHARS = 1 << 20;

/** Splits text into lines as it arrives; a line is only cut at a line feed. */
export class LineBuffer {
  private buffer = '';
  private start = 0;
  private scanFrom = 0;

  constructor(private readonly maxLine: number = MAX_REPLY_LINE_CHARS) {}

  push(chunk: string): void {
    if (this.start > 0) {
      this.buffer = this.buffer.slice(this.start);
      this.scanFrom -= this.start;
      this.start = 0;
    }
    this.buffer += chunk;
  }

  /** The next whole line, or null; a line past the bound (whole or not) is an error. */
  next(): string | null {
    const at = this.buffer.indexOf('\n', this.scanFrom);
    if (at < 0) {
      this.scanFrom = this.buffer.length;
      this.checkLength(this.buffer.length - this.start);
      return null;
    }
    this.checkLength(at - this.start);
    const line = this.buffer.slice(this.start, at);
    this.start = at + 1;
    this.scanFrom = this.start;
    return line;
  }

  rest(): string {
    const rest = this.buffer.slice(this.start);
    this.buffer = '';
    this.start = 0;
    this.scanFrom = 0;
    return rest;
  }

  private checkLength(length: number): void {
    if (length > this.maxLine) {
      throw new TranscriptError(
        'line_too_large',
        `a reply line longer than ${this.maxLine} characters`,
      );
    }
  }
}

/** What a trace entry says of a reply: counts, the last phases and short details. */
function traceSummary(stats: KivStreamStats, started: number) {
  return {
    sawServerShare: stats.sawServerShare,
    ciphertextFrames: stats.ciphertextFrames,
    parsedLines: stats.parsedLines,
    finishReason: stats.finishReason,
    statusPhases: stats.statusPhases.slice(-8),
    statusDetails: stats.statusDetails.slice(-8).map((d) => d.slice(0, 80)),
    elapsedMs: Date.now() - started,
  };
}

async function consumeLines(
  options: KivReaderOptions,
  pieces: AsyncIterable<string>,
): Promise<KivReaderResult> {
  const trace = createKivStreamDebugTrace();
  const started = Date.now();
  try {
    return await readLines(options, pieces, trace, started);
  } catch (error) {
    trace.record('kivStreamReaders', 'reply failed', {
      error: error instanceof Error ? `${error.name}: ${error.message}` : String(error),
    });
    throw error;
  }
}

async function readLines(
  options: KivReaderOptions,
  pieces: AsyncIterable<string>,
  trace: ReturnType<typeof createKivStreamDebugTrace>,
  started: number,
): Promise<KivReaderResult> {
  const stats = createKivStreamStats();
  let last = '';
  const onDelta = (text: string) => {
    last = text;
    options.onDelta?.(text);
  };
  const consumer = createKivStreamConsumer({
    crypto: options.crypto,
    clientSession: options.clientSession,
    requestEnvelope: options.requestEnvelope,
    transcript: options.transcript,
    stats,
    onDelta,
    onStatus: options.onStatus,
  });
  const applyLengthNotice = () => {
    if (stats.finishReason === 'length' && last.trim() !== '' && !hasLengthNotice(last)) {
      onDelta(last + outputLimitNotice());
    }
  };
  const checkSignal = () => {
    if (options.signal?.aborted) throw abortError();
  };
  const lines = new LineBuffer();
  let arrived = false;
  try {
    for await (const piece of pieces) {
      checkSignal();
      arrived = true;
      lines.push(piece);
      for (let line = lines.next(); line !== null; line = lines.next()) {
        await consumer.handleLine(line);
        applyLengthNotice();
        checkSignal();
      }
    }
    const rest = lines.rest();
    if (rest.trim() !== '') {
      await consumer.handleLine(rest);
      applyLengthNotice();
    }
    consumer.finishTranscript();
    applyLengthNotice();
  } catch (error) {
    if (error instanceof StopOnRepeatSignal) {
      last = error.finalText;
    } else if (isAbort(error)) {
      throw error;
    } else if (isKivTransportError(error) && !arrived) {
      // Nothing of the reply came before the network failed it: there is nothing to take back,
      // and the gateway was never heard from.
      throw error;
    } else {
      // A reply that broke any rule after its response started is not the engine's whole
      // answer: what was shown is taken back, and travels only inside the failure.
      const failure = replyFailure(error, last);
      last = '';
      options.onDelta?.('');
      throw failure;
    }
  }
  trace.record('kivStreamReaders', 'reply read', traceSummary(stats, started));
  if (last.trim() === '' && !(stats.toolCalls && stats.toolCalls.length > 0)) {
    throw new KivStreamEmptyError(stats);
  }
  return {
    text: last,
    finishReason: stats.finishReason,
    toolCalls: stats.toolCalls ?? [],
    transcriptVerified: true,
  };
}

export function consumeKivNdjsonTextChunks(
  options: KivReaderOptions & { textChunks: AsyncIterable<string> },
): Promise<KivReaderResult> {
  return consumeLines(options, options.textChunks);
}

async function* decodedPieces(
  body: ReadableStream<Uint8Array>,
  signal?: AbortSignal,
): AsyncGenerator<string> {
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  let finished = false;
  try {
    for (;;) {
      if (signal?.aborted) throw abortError();
      const { done, value } = await reader.read().catch((error: unknown) => {
        throw signal?.aborted ? abortError() : bodyReadFailure(error);
      });
      if (done) break;
      const text = decoder.decode(value, { stream: true });
      if (text !== '') yield text;
    }
    const tail = decoder.decode();
    if (tail !== '') yield tail;
    finished = true;
  } finally {
    if (!finished) await reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
}

export function consumeKivNdjsonStream(
  options: KivReaderOptions & {
    body?: ReadableStream<Uint8Array>;
    textChunks?: AsyncIterable<string>;
  },
): Promise<KivReaderResult> {
  if (options.textChunks) return consumeLines(options, options.textChunks);
  if (options.body) return consumeLines(options, decodedPieces(options.body, options.signal));
  return Promise.reject(new Error('KIV stream requires body or textChunks'));
}
