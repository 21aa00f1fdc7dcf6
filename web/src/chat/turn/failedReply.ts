// What a turn stores and shows when its reply failed in a way that must not leave an ordinary
// reply behind: a confidential reply that broke its checks, a confidential reply whose
// connection dropped part-way, a confidential request that never reached the gateway, a
// confidential reply cut by the idle limit, and any turn past its overall deadline. The message
// is an error reply in plain words; a network fault is said as one, never as a failed check.
// Text opened before the failure is kept only in the reply's metadata, which the message list
// shows folded under a mark that says why the reply is incomplete. The technical cause is for
// the diagnostics log.
import type { AppLocale, TranslationParams } from '@/locales/i18n';
import { readAssistantMeta, withAssistantMeta } from '../reply/assistantMeta';
import {
  isKivGatewayAnswerError,
  isKivTransportError,
  isReplyInterruptedError,
  isReplyVerificationError,
} from '@/channel';
import type { ReplyTranscript } from '../reply/replyTrust';
import { errorReply, markTimedOut } from './replyRepair';
import {
  isChatStreamTimeoutError,
  isChatTurnDeadlineError,
  streamTimeoutErrorText,
  streamTimeoutHintText,
} from './streamWatchdog';

export interface FailedReply {
  /** The stored content of the reply. */
  content: string;
  alertTitle: string;
  alertBody: string;
  /** The technical cause, for the diagnostics log. */
  diagnostic: string;
  /** How the reply's record says its transcript ended; null when no reply arrived to record. */
  transcript: ReplyTranscript | null;
  /** A network fault: its alert goes once the gateway answers again. */
  network?: true;
}

export interface FailedReplyInput {
  confidential: boolean;
  /** The text the turn had shown when it failed. */
  streamed: string;
  t: (key: string, params?: TranslationParams) => string;
  locale: AppLocale;
}

const CAUSE_LIMIT = 160;

function cutCause(cause: string): string {
  const chars = Array.from(cause);
  return chars.length <= CAUSE_LIMIT ? cause : `${chars.slice(0, CAUSE_LIMIT).join('')}…`;
}

/** A failed reply whose opened text, when there is any, stays only under the unverified mark. */
export function withdrawnReply(message: string, opened: string): string {
  const text = readAssistantMeta(opened).body.trim();
  const content = errorReply(message);
  return text === '' ? content : withAssistantMeta(content, { unverifiedText: text });
}

/** The failed reply for `error`, or null when the turn's other failure rules apply. */
export function failedReplyOf(error: unknown, input: FailedReplyInput): FailedReply | null {
  const { t } = input;
  if (isReplyVerificationError(error)) {
    const message = t('chat.error.replyNotVerified');
    return {
      content: withdrawnReply(message, error.openedText || input.streamed),
      alertTitle: t('alert.chatRequestFailedTitle'),
      alertBody: message,
      diagnostic: `reply did not pass verification (${error.code}): ${error.detail}`,
      transcript: 'failed',
    };
  }
  if (isReplyInterruptedError(error)) {
    const message = t('chat.error.replyConnectionDropped');
    return {
      content: withdrawnReply(message, error.openedText || input.streamed),
      alertTitle: t('alert.connectionDroppedTitle'),
      alertBody: message,
      diagnostic: `the connection dropped before the reply finished: ${error.detail}`,
      transcript: 'interrupted',
      network: true,
    };
  }
  if (isKivTransportError(error)) {
    // Nothing of the reply arrived: the gateway was not heard from, and no check ran.
    const message = t('chat.error.gatewayUnreachable');
    return {
      content: withdrawnReply(message, input.streamed),
      alertTitle: t('alert.gatewayUnreachableTitle'),
      alertBody: message,
      diagnostic: `could not reach the gateway (${error.stage}): ${error.detail}`,
      transcript: null,
      network: true,
    };
  }
  if (isKivGatewayAnswerError(error)) {
    // The gateway refused with a body the app has no words for: its status and a short plain
    // cause, shown as the app's error and never as the reply.
    const message = t('chat.error.gatewayAnswer', {
      status: error.status,
      cause: cutCause(error.cause),
    });
    return {
      content: withdrawnReply(message, input.streamed),
      alertTitle: t('alert.chatRequestFailedTitle'),
      alertBody: message,
      diagnostic: error.message,
      transcript: null,
    };
  }
  if (isChatTurnDeadlineError(error)) {
    const message = t('chat.error.turnDeadline', {
      min: Math.round(error.deadlineMs / 60_000),
    });
    const partial = readAssistantMeta(input.streamed).body.trim() !== '';
    const content = input.confidential
      ? withdrawnReply(message, input.streamed)
      : partial
        ? markTimedOut(input.streamed, withAssistantMeta, input.locale)
        : errorReply(message);
    return {
      content,
      alertTitle: t('alert.chatTimedOutTitle'),
      alertBody: message,
      diagnostic: error.message,
      transcript: 'failed',
    };
  }
  if (
    isChatStreamTimeoutError(error) &&
    input.confidential &&
    readAssistantMeta(input.streamed).body.trim() !== ''
  ) {
    // A confidential reply that stopped short never reached its final frame: it did not
    // verify, so it is not kept as a reply that merely timed out.
    const message = streamTimeoutErrorText(error.timeoutMs, input.locale);
    return {
      content: withdrawnReply(message, input.streamed),
      alertTitle: message,
      alertBody: streamTimeoutHintText(error.timeoutMs, input.locale),
      diagnostic: error.message,
      transcript: 'failed',
    };
  }
  return null;
}
