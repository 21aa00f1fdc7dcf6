// A confidential reply is whole and verified, or it failed. Whatever breaks a reply once its
// response has started ends it with one of two errors. A check that ran and failed (a transcript
// check, a frame that does not open, a field that is not base64, an unsigned line that tries to
// end or steer it, a line past the size bound) tells the user the reply did not pass
// verification; a connection that broke part-way (a network fault, told by its error type) tells
// them the connection dropped before the reply finished. Either way the technical cause stays in
// `detail` for the diagnostics, and what had been opened is carried in `openedText`, to be kept
// only under a mark that says so.
import { TranscriptError, type TranscriptErrorCode } from './responseTranscript';
import { isKivTransportError } from './kivTransport';

export type ReplyFailureCode = TranscriptErrorCode | 'decrypt_failed' | 'unexpected_failure';

/** The English text; the chat shows the catalogue's "chat.error.replyNotVerified". */
export const REPLY_NOT_VERIFIED_TEXT = 'The reply did not pass verification and was discarded.';

export class ReplyVerificationError extends Error {
  constructor(
    readonly code: ReplyFailureCode,
    /** The technical cause, for the diagnostics only. */
    readonly detail: string,
    /** The text opened before the failure: never an ordinary reply. */
    readonly openedText: string,
  ) {
    super(REPLY_NOT_VERIFIED_TEXT);
    this.name = 'ReplyVerificationError';
  }
}

export function isReplyVerificationError(error: unknown): error is ReplyVerificationError {
  return error instanceof Error && error.name === 'ReplyVerificationError';
}

/** A reply whose connection broke after its answer had started: no check failed. */
export class ReplyInterruptedError extends Error {
  constructor(
    /** The technical cause, for the diagnostics only. */
    readonly detail: string,
    /** The text opened before the connection broke: never an ordinary reply. */
    readonly openedText: string,
  ) {
    super('The connection dropped before the reply finished.');
    this.name = 'ReplyInterruptedError';
  }
}

export function isReplyInterruptedError(error: unknown): error is ReplyInterruptedError {
  return error instanceof ReplyInterruptedError;
}

/** The host's own word for a reply line past its bound (the streamed POST's failure text). */
export const HOST_LINE_TOO_LARGE = 'kiv_stream_line_too_large';

function codeOf(error: unknown): ReplyFailureCode {
  if (error instanceof TranscriptError || isReplyVerificationError(error)) return error.code;
  if (error instanceof Error && error.message.includes(HOST_LINE_TOO_LARGE))
    return 'line_too_large';
  return 'unexpected_failure';
}

export function describeError(error: unknown): string {
  if (isReplyVerificationError(error) || isReplyInterruptedError(error)) return error.detail;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

/** A frame that did not open (the crypto port's failure), before the reader knows the text. */
export function frameOpenFailure(seq: number, error: unknown): ReplyVerificationError {
  return new ReplyVerificationError('decrypt_failed', `frame ${seq}: ${describeError(error)}`, '');
}

/** The failure of a reply whose response had started, carrying the text opened so far. */
export function replyFailure(
  error: unknown,
  openedText: string,
): ReplyVerificationError | ReplyInterruptedError {
  if (isKivTransportError(error) || isReplyInterruptedError(error))
    return new ReplyInterruptedError(describeError(error), openedText);
  return new ReplyVerificationError(codeOf(error), describeError(error), openedText);
}
