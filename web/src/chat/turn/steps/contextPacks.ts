// The folder's shared context and the skill, then (after the links of the text) the attached
// documents and pictures, merged into the last user message; pictures go through the vision
// decision (which may switch the model).
import { formatSkillPrompt } from '@/skills/skillPrompt';
import type { ContextPacks } from '../../turnContext';
import type { ModelMessage } from '@/channel';
import { takeBackSend } from './takeBack';
import { endRun, mergeIntoLastUserMessage, type StepResult, type Turn } from './turn';

/** The user declined sending the pictures: nothing was sent, so the chat keeps no trace of the
 *  send; its text and attachments go back into the composer (a re-answer only loses its empty
 *  reply). The run ends with its queue kept. */
export async function cancelForPictures(turn: Turn): Promise<StepResult> {
  const { env, entry, run, chatId, placeholderId } = turn;
  turn.status.clear();
  if (entry.skipAddUser) {
    await env.store.deleteMessageRange(chatId, placeholderId, placeholderId);
    run.streamingAssistantId = null;
    await run.refresh(chatId);
  } else {
    await takeBackSend(turn);
  }
  return { end: endRun(false, false) };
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

/** Step: the attached documents and pictures; a declined picture send goes back into the
 *  composer. */
export async function addAttachments(turn: Turn): Promise<StepResult | void> {
  if (turn.entry.pendingAttachments.length === 0) return;
  const messages = await withPacks(turn, 'attachments');
  if (!messages) return cancelForPictures(turn);
  // The vision decision may have switched the chat model.
  return { messages, model: turn.env.chosenModel() ?? turn.model };
}
