// The failure rules of the model request, first match wins: a search-preview edit, a missing
// crypto port, a content-guard block, a stop, an idle time-out, an empty stream, a preview pass
// that ran out, a sign-in that lapsed, and anything else as the request error text. Before the stop and time-out rules, a
// reply that must not stay a reply (one that failed its checks, a confidential reply cut by a
// time limit, any turn past its deadline) is withdrawn.
import { isUnauthorizedError } from '@/auth/session';
import { previewPassEndReason } from '@/billing/previewPassCode';
import { describeRequestFailure } from '@/gateway/requestFailure';
import { isEngineTrustError } from '@/trust/engineTrustRecords';
import { engineTrustFailureMessage } from '@/trust/trustFailureText';
import { withAssistantMeta } from '../../reply/assistantMeta';
import {
  guardBlockMessage,
  guardBlockMetadata,
  guardBlockTitle,
  guardLogLine,
} from '../../guard/contentGuard';
import { KivStreamEmptyError } from '@/channel';
import { MainModelToolPreviewEditMessageError } from '@/search/toolLoop';
import { errorReply, hasUsablePartialText, markTimedOut, markTruncated } from '../replyRepair';
import {
  isChatStreamTimeoutError,
  streamTimeoutErrorText,
  streamTimeoutHintText,
} from '../streamWatchdog';
import { failedReplyOf, withdrawnReply } from '../failedReply';
import { markReplyTrust } from './replyTrustMark';
import { stashSendForSignIn } from './signInGate';
import { takeBackSend } from './takeBack';
import {
  CONTINUE_NEXT,
  cutChars,
  endRun,
  isAbortError,
  messageOf,
  type Turn,
  type TurnEnd,
} from './turn';

export const DESKTOP_SIGN_IN_SENTENCE =
  "Sign in here in the desktop app: it cannot use the web session's cookies.";

/** The request error text: what failed, where, and what the request carried. */
export function requestErrorText(turn: Turn, error: unknown): string {
  const { env } = turn;
  const hasToken = env.hasAccessToken();
  const images = turn.messages.reduce((sum, m) => sum + (m.images?.length ?? 0), 0);
  return [
    describeRequestFailure('Chat request', error),
    `gateway=${env.gatewayHost()}`,
    `confidential=${turn.confidential ? 'yes' : 'no'}`,
    `bearerToken=${hasToken ? 'yes' : 'no'}`,
    ...(images > 0 ? [`visionImages=${images}`] : []),
    ...(turn.confidential && !hasToken ? [DESKTOP_SIGN_IN_SENTENCE] : []),
  ].join(' ');
}

/** What the turn does after the request failed; `{end: false}` means it goes on. */
export async function requestFailed(turn: Turn, error: unknown): Promise<TurnEnd> {
  const { env, entry, run, chatId, placeholderId, write } = turn;
  const streamed = run.streamedText;
  const message = messageOf(error);
  const keep = async (content: string) => {
    run.streamedText = content;
    await write(content, true);
  };

  if (error instanceof MainModelToolPreviewEditMessageError) {
    await takeBackSend(turn);
    return endRun(false, true);
  }
  if (error instanceof Error && error.name === 'CryptoBridgeUnavailableError') {
    await write(errorReply(env.t('chat.error.cryptoBridgeUnavailable')), true);
    env.screen.alert(env.t('alert.confidentialCryptoTitle'), env.t('alert.confidentialCryptoBody'));
    return endRun(true, false);
  }
  const guardTexts = { userText: entry.text, assistantText: streamed };
  const blockText = guardBlockMessage(error, guardTexts);
  if (blockText !== null) {
    // A content-guard block (or an unconfigured guard) is the reply; the queue stays.
    const title = guardBlockTitle(error, guardTexts);
    env.log?.(`${title ?? 'Content guard'}: ${guardLogLine(blockText)}`);
    const meta = guardBlockMetadata(error, guardTexts);
    const content = meta ? withAssistantMeta(blockText, { guardBlock: meta }) : blockText;
    run.setLiveContent(placeholderId, content);
    await keep(content);
    return meta?.phase === 'stream' ? CONTINUE_NEXT : endRun(true, false);
  }
  const failed = failedReplyOf(error, {
    confidential: turn.confidential,
    streamed,
    t: env.t,
    locale: env.locale(),
  });
  if (failed) {
    turn.controller.abort();
    env.log?.(failed.diagnostic, error);
    if (failed.network && env.screen.networkAlert)
      env.screen.networkAlert(failed.alertTitle, failed.alertBody);
    else env.screen.alert(failed.alertTitle, failed.alertBody);
    await keep(
      turn.confidential && failed.transcript
        ? markReplyTrust(turn, failed.content, failed.transcript)
        : failed.content,
    );
    return CONTINUE_NEXT;
  }
  if (isAbortError(error) && !isChatStreamTimeoutError(error)) {
    if (!hasUsablePartialText(streamed))
      await write(errorReply(env.t('alert.sendCancelledBody')), true);
    throw error;
  }
  if (isChatStreamTimeoutError(error)) {
    turn.controller.abort();
    if (hasUsablePartialText(streamed)) {
      await keep(markTimedOut(streamed, withAssistantMeta, env.locale()));
      env.screen.alert(env.t('alert.chatTimedOutTitle'), env.t('alert.chatTimedOutPartialBody'));
    } else {
      env.screen.alert(
        streamTimeoutErrorText(error.timeoutMs, env.locale()),
        streamTimeoutHintText(error.timeoutMs, env.locale()),
      );
      await write(errorReply(streamTimeoutErrorText(error.timeoutMs, env.locale())), true);
    }
    return CONTINUE_NEXT;
  }
  if (error instanceof KivStreamEmptyError) {
    env.screen.alert(env.t('alert.chatRequestFailedTitle'), message);
    await write(errorReply(message), true);
    return CONTINUE_NEXT;
  }
  const previewEnd = previewPassEndReason(message);
  if (previewEnd !== null && env.screen.previewPassEnded) {
    await write(errorReply(cutChars(message, 500)), true);
    env.screen.previewPassEnded(previewEnd);
    return endRun(false, true);
  }
  if (isUnauthorizedError(error)) {
    const refreshed = await env.refreshSession().catch(() => false);
    if (refreshed) {
      const text = env.t('chat.error.sessionRetry');
      env.screen.alert(env.t('alert.chatRequestFailedTitle'), text);
      await write(errorReply(text), true);
      return CONTINUE_NEXT;
    }
    env.signOut?.();
    if (env.screen.openSignIn) {
      await write(errorReply(message), true);
      stashSendForSignIn(
        env,
        entry.text,
        { targetChatId: chatId, skipAddUser: true },
        entry.pendingSkill,
        entry.pendingAttachments,
        placeholderId,
      );
      return endRun(false, true);
    }
    env.screen.alert(env.t('alert.signInRequiredTitle'), message);
    await write(errorReply(message), true);
    return CONTINUE_NEXT;
  }
  if (isEngineTrustError(error)) {
    // The seal gate refused the engine (say its trust changed after an epoch refusal): nothing
    // was sent. The user reads the trust failure; the reason and detail go to the log.
    const refusal = engineTrustFailureMessage(env.t, error.reason, error.message);
    env.log?.(`Engine trust refused the send: ${error.reason}: ${error.message}`, error);
    env.screen.alert(env.t('alert.engineTrustFailedTitle'), refusal);
    await write(markReplyTrust(turn, errorReply(refusal), 'not_sent'), true);
    return CONTINUE_NEXT;
  }
  const text = requestErrorText(turn, error);
  env.log?.(text, error);
  env.screen.alert(env.t('alert.chatRequestFailedTitle'), cutChars(text, 480));
  // A confidential reply that stopped short did not verify: its text is withdrawn.
  if (hasUsablePartialText(streamed))
    await keep(
      turn.confidential
        ? markReplyTrust(turn, withdrawnReply(cutChars(text, 500), streamed), 'failed')
        : markTruncated(streamed),
    );
  else await write(errorReply(cutChars(text, 500)), true);
  return CONTINUE_NEXT;
}
