// The reply as stored: the final text (or the empty-reply error), its truncation mark, the
// degraded-reply count, follow-up questions and the continued-from mark.
import { readAssistantMeta, withAssistantMeta } from '../../reply/assistantMeta';
import { assistantAnswerText, isErrorReply } from '../../reply/storedReply';
import {
  fallbackFollowUps,
  followUpPrompt,
  isTrivialUserText,
  parseFollowUpAnswer,
  questionsFromReply,
} from '../chatTitle';
import {
  canContinueReply,
  classifyTruncation,
  errorReply,
  isRepetitionStop,
  markTruncated,
} from '../replyRepair';
import type { TurnEnvironment } from '../turnTypes';
import { markReplyTrust } from './replyTrustMark';
import type { Turn } from './turn';

export const TASK_TIMEOUT_MS = 45_000;

/** Follow-up questions from the task model, else from the reply, else the standard three. */
async function followUps(
  env: TurnEnvironment,
  chatId: string,
  model: string,
  userText: string,
  body: string,
): Promise<string[]> {
  try {
    const answer = await env.taskModel!({
      model,
      conversationId: `task-followups:${chatId}`,
      user: followUpPrompt(userText, body),
      timeoutMs: TASK_TIMEOUT_MS,
    });
    const parsed = parseFollowUpAnswer(answer);
    if (parsed.length > 0) return parsed;
  } catch (error) {
    env.log?.('follow-up questions failed', error);
  }
  const fromReply = questionsFromReply(body);
  return fromReply.length > 0 ? fromReply : fallbackFollowUps(userText, env.t);
}

/** Step: store the reply and what goes with it (not after a failed request). */
export async function storeReply(turn: Turn): Promise<void> {
  const { env, entry, run, status, chatId, placeholderId, write } = turn;
  if (turn.requestFailed) return;
  const model = turn.model!;
  const keep = async (content: string) => {
    run.streamedText = content;
    await write(content, true);
  };
  let reply = run.streamedText.trim();
  if (reply === '') reply = (await run.storedContent(chatId, placeholderId)).trim();
  if (reply === '') {
    await write(errorReply(env.t('chat.error.emptyReply')), true);
    return;
  }
  const unsigned = readAssistantMeta(reply).meta.notVerifiedByEngine === true;
  reply = markReplyTrust(turn, reply, unsigned ? 'unsigned' : 'complete');
  await write(reply, true);
  if (isRepetitionStop(reply) && env.isGemma4Model?.(model)) env.recordDegradedReply?.(chatId);
  if (canContinueReply(reply)) {
    reply = markTruncated(reply, withAssistantMeta, classifyTruncation(reply) ?? 'length');
    await keep(reply);
  }
  if (isErrorReply(reply)) return;
  if (!isTrivialUserText(entry.text) && env.taskModel) {
    status.show(env.t('status.suggestFollowUps'));
    const questions = await followUps(env, chatId, model, entry.text, assistantAnswerText(reply));
    if (questions.length > 0) {
      reply = withAssistantMeta(reply, { followUpQuestions: questions });
      await keep(reply);
    }
  }
  if (entry.assistantContinuedFrom) {
    reply = withAssistantMeta(reply, {
      continuedFromChatId: entry.assistantContinuedFrom.chatId,
      continuedFromTitle: entry.assistantContinuedFrom.title,
    });
    await keep(reply);
  }
  status.clear();
}
