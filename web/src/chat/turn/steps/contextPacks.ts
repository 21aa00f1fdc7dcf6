// The folder's shared context and the skill, then (after the links of the text) the attached
// documents and pictures, merged into the last user message; pictures go through the vision
// decision (which may switch the model).
import { formatSkillPrompt } from '@/skills/skillPrompt';
import type { ContextPacks } from '../../turnContext';
import type { ModelMessage } from '@/channel';
import { errorReply } from '../replyRepair';
import { endRun, mergeIntoLastUserMessage, type StepResult, type Turn } from './turn';

/** The user declined sending the pictures: the cancel is stored and told, and the run ends
 *  with its queue kept. */
export async function cancelForPictures(turn: Turn): Promise<StepResult> {
  const { env, chatId } = turn;
  await turn.write(errorReply(env.t('alert.sendCancelledBody')), true);
  env.screen.alert(env.t('alert.sendCancelledTitle'));
  await turn.run.refresh(chatId);
  return { end: endRun(true, false) };
}

/** The messages with `packs` merged in; null when the user declined sending the pictures. */
async function withPacks(
  turn: Turn,
  packs: Exclude<ContextPacks, 'all'>,
): Promise<ModelMessage[] | null> {
  const { env, entry, chatId, status } = turn;
  if (!env.applyContext) {
    return packs === 'folderAndSkill' && entry.pendingSkill
      ? mergeIntoLastUserMessage(turn.messages, formatSkillPrompt(entry.pendingSkill))
      : turn.messages;
  }
  const context = await env.applyContext({
    messages: turn.messages,
    chatId,
    userText: entry.text,
    skill: entry.pendingSkill,
    attachments: entry.pendingAttachments,
    packs,
    onStatus: (text) => status.show(text),
  });
  return context.cancelled ? null : context.messages;
}

/** Step: the folder's shared context and the send's skill. */
export async function addFolderContextAndSkill(turn: Turn): Promise<StepResult> {
  return { messages: (await withPacks(turn, 'folderAndSkill')) ?? turn.messages };
}

/** Step: the attached documents and pictures; a declined picture send puts the attachments
 *  back into the composer. */
export async function addAttachments(turn: Turn): Promise<StepResult | void> {
  if (turn.entry.pendingAttachments.length === 0) return;
  const messages = await withPacks(turn, 'attachments');
  if (!messages) {
    turn.env.screen.restoreComposer('', turn.entry.pendingAttachments);
    return cancelForPictures(turn);
  }
  // The vision decision may have switched the chat model.
  return { messages, model: turn.env.chosenModel() ?? turn.model };
}
