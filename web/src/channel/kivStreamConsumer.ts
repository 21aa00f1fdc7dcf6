// The consumer of one confidential reply stream: transcript header and frame chain checked
// before any frame is opened, frames queued until the server share arrives, each opened
// piece turned into the display text, status lines counted and passed on.
import type { KivCryptoPort } from './kivCryptoPort';
import type { Envelope } from './kivEnvelope';
import {
  classifyKivLine,
  finishReasonFromDetail,
  type CipherFrame,
  type KivStreamLine,
} from './kivStreamLines';
import {
  applyDecryptedText,
  createReplyDisplayState,
  type ToolCall,
} from '@/chat/reply/replyDisplay';
import {
  ResponseTranscriptVerifier,
  TranscriptError,
  type TranscriptKey,
} from './responseTranscript';
import { frameOpenFailure } from './replyVerification';
import { createRepetitionWatcher, StopOnRepeatSignal } from '@/chat/stopOnRepeat';

export interface KivStreamStats {
  sawServerShare: boolean;
  ciphertextFrames: number;
  statusPhases: string[];
  statusDetails: string[];
  parsedLines: number;
  /** The finish reason of the opened text: only what the engine sealed counts. */
  finishReason?: string;
  /** A finish reason an unsigned status line gave before any frame: it only words the
   *  message of an empty reply. */
  statusFinishReason?: string;
  toolCalls?: ToolCall[];
}

export type KivStatusLine = Extract<KivStreamLine, { kind: 'status' }>;

export function createKivStreamStats(): KivStreamStats {
  return {
    sawServerShare: false,
    ciphertextFrames: 0,
    statusPhases: [],
    statusDetails: [],
    parsedLines: 0,
  };
}

/** The status phases a reply stream (and the search orchestrator's stream) passes to the UI. */
export const FORWARDED_PHASES: ReadonlySet<string> = new Set([
  'mode',
  'search_query',
  'fetch_page',
  'fetch_url',
  'process_pages',
  'thinking',
  'streaming',
  'edit_image',
  'edit_image_save',
  'edit_image_done',
  'agent_plan',
  'agent_worker',
  'agent_synthesize',
]);

export interface KivStreamConsumerOptions {
  crypto: KivCryptoPort;
  clientSession: number;
  requestEnvelope: Envelope;
  transcript: TranscriptKey | null | undefined;
  stats: KivStreamStats;
  onDelta?: (text: string) => void;
  onStatus?: (status: KivStatusLine) => void;
}

export interface KivStreamConsumer {
  handleLine(line: string): Promise<void>;
  finishTranscript(): void;
}

export function createKivStreamConsumer(options: KivStreamConsumerOptions): KivStreamConsumer {
  const { crypto, clientSession, requestEnvelope, transcript, stats } = options;
  const display = createReplyDisplayState(true);
  const watcher = createRepetitionWatcher({ transport: 'kiv' });
  let serverShare = '';
  const waiting: CipherFrame[] = [];
  let verifier: ResponseTranscriptVerifier | null = null;
  let lastDisplay = '';
  // Once a check has failed, nothing that arrives later can make the reply count.
  let failure: unknown = null;

  async function decrypt(frame: CipherFrame): Promise<void> {
    let piece: string;
    try {
      piece = await crypto.decryptChunk({
        clientSession,
        requestEnvelope,
        serverShare,
        seq: frame.seq,
        ciphertext: frame.ciphertext,
      });
    } catch (error) {
      throw frameOpenFailure(frame.seq, error);
    }
    stats.ciphertextFrames += 1;
    const thinkingBefore = display.thinking.length;
    const legacyBefore = display.legacyAcc.length;
    const applied = applyDecryptedText(piece, display);
    if (applied.finishReason !== undefined) stats.finishReason = applied.finishReason;
    if (applied.toolCalls && applied.toolCalls.length > 0) stats.toolCalls = applied.toolCalls;
    if (applied.display === '' && display.structuredRest !== '') return;
    // What stayed in place since the last check: the whole text while only the answer grew,
    // the old thinking while thinking grew, nothing for plain text (its think tags re-split).
    const stablePrefix =
      display.legacyAcc.length !== legacyBefore
        ? 0
        : display.thinking.length === thinkingBefore
          ? lastDisplay.length
          : thinkingBefore;
    const checked = watcher.check(applied.display, stablePrefix);
    lastDisplay = applied.display;
    if (checked.stopped) {
      options.onDelta?.(checked.text);
      throw new StopOnRepeatSignal(checked.text);
    }
    options.onDelta?.(applied.display);
  }

  async function acceptFrame(frame: CipherFrame): Promise<void> {
    if (!verifier) {
      throw new TranscriptError(
        'transcript_header_missing',
        'KIV transcript required before ciphertext frames',
      );
    }
    if (frame.chain === undefined) {
      throw new TranscriptError(
        'transcript_chain_missing',
        'ciphertext frame missing transcript chain',
      );
    }
    await verifier.accept({
      seq: frame.seq,
      ciphertext: frame.ciphertext,
      final: frame.final,
      chain: frame.chain,
    });
    if (serverShare === '') waiting.push(frame);
    else await decrypt(frame);
  }

  async function handle(text: string): Promise<void> {
    const read = classifyKivLine(text);
    if (!read) return;
    if ('header' in read) {
      if (!transcript) {
        throw new TranscriptError(
          'transcript_key_missing',
          'KIV transcript required but no verification key was configured',
        );
      }
      if (verifier && verifier.acceptedFrames > 0) {
        // A new header may not restart a chain that already carries frames of this reply.
        throw new TranscriptError(
          'out_of_order',
          `expected seq ${verifier.acceptedFrames}, got a new transcript header`,
        );
      }
      verifier = await ResponseTranscriptVerifier.begin(
        read.header,
        transcript.publicKey,
        transcript.expectations,
      );
      return;
    }
    const line = read.line;
    stats.parsedLines += 1;
    switch (line.kind) {
      case 'server_share': {
        // One share per reply, and never an empty one: a share line is not signed, so a
        // second one (or an empty one, which would leave the signed frames after it unopened
        // and end the reply early) can only come from someone bending the stream.
        if (stats.sawServerShare) {
          throw new TranscriptError('unexpected_server_share', 'a second server share line');
        }
        if (line.server_share.trim() === '') {
          throw new TranscriptError('unexpected_server_share', 'an empty server share line');
        }
        serverShare = line.server_share;
        stats.sawServerShare = true;
        while (waiting.length > 0) await decrypt(waiting.shift()!);
        return;
      }
      case 'status': {
        stats.statusPhases.push(line.phase);
        const detail = line.detail?.trim();
        if (detail) stats.statusDetails.push(detail);
        const reason = finishReasonFromDetail(line.detail);
        if (reason !== undefined) {
          // A status line is not signed: once frames have begun it may not end or cut the
          // reply; before them it only words the message of an empty reply.
          if (verifier && verifier.acceptedFrames > 0) {
            throw new TranscriptError(
              'unsigned_steering',
              `an unsigned status line after frame ${verifier.acceptedFrames - 1} gives the finish reason ${reason}`,
            );
          }
          stats.statusFinishReason = reason;
        }
        if (FORWARDED_PHASES.has(line.phase)) options.onStatus?.(line);
        return;
      }
      case 'trailer':
        return;
      case 'frame':
        await acceptFrame(line);
        return;
    }
  }

  return {
    async handleLine(text: string) {
      if (failure !== null) throw failure;
      try {
        await handle(text);
      } catch (error) {
        if (!(error instanceof StopOnRepeatSignal)) failure = error;
        throw error;
      }
    },

    finishTranscript() {
      if (failure !== null) throw failure;
      if (!verifier) return;
      // A reply counts as complete only with its final frame: a stream that stops short is
      // an interrupted reply, even when some of its frames were opened and shown.
      verifier.finish();
    },
  };
}
