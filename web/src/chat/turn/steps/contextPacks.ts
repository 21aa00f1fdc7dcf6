// The folder's shared context, the skill and the attached documents and pictures, merged into
// the last user message; pictures go through the vision decision (which may switch the model).
import { formatSkillPrompt } from '@/skills/skillPrompt';
import type { ModelMessage } from '../../kivChatRequest';
import { errorReply } from '../replyRepair';
import { endRun, mergeIntoLastUserMessage, type StepResult, type Turn } from './turn';

/** The messages with the context merged in; null when the user declined sending the pictures
 *  (the cancel is stored and the attachments go back to the composer). */
export async function withContextPacks(
  turn: Turn,
  from: ModelMessage[],
): Promise<ModelMessage[] | null> {
  const { env, entry, chatId, status } = turn;
  if (!env.applyContext)
    return entry.pendingSkill
      ? mergeIntoLastUserMessage(from, formatSkillPrompt(entry.pendingSkill))
      : from;
  const context = await env.applyContext({
    messages: from,
    chatId,
    userText: entry.text,
    skill: entry.pendingSkill,
    attachments: entry.pendingAttachments,
    onStatus: (text) => status.show(text),
  });
  if (!context.cancelled) return context.messages;
  await turn.write(errorReply(env.t('alert.sendCancelledBody')), true);
  env.screen.alert(env.t('alert.sendCancelledTitle'));
  env.screen.restoreComposer('', entry.pendingAttachments);
  await turn.run.refresh(chatId);
  return null;
}

/** Step: the context packs, unless an agent team's turn took them already. */
export async function addContextPacks(turn: Turn): Promise<StepResult | void> {
  if (turn.contextApplied) return;
  const messages = await withContextPacks(turn, turn.messages);
  if (!messages) return { end: endRun(true, false) };
  // The vision decision may have switched the chat model.
  return { messages, contextApplied: true, model: turn.env.chosenModel() ?? turn.model };
}
