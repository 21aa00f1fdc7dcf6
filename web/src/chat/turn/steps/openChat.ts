// The chat a turn writes into: the entry's target, else the active chat, else a new draft; a
// draft is stored first (with its folder and search settings) and the screen follows its id.
import type { QueuedUserMessage, TurnEnvironment } from '../turnTypes';
import { endRun, messageOf, type StepResult, type Turn } from './turn';

/** Stores a draft chat; its stored id, or null when storing failed (already reported). */
export async function persistDraft(
  env: TurnEnvironment,
  chatId: string,
  entry: Pick<QueuedUserMessage, 'newChatTargetCategoryPath'>,
): Promise<string | null> {
  const screen = env.screen;
  const settings = screen.draftSettings(chatId);
  screen.beginCreatingDraft(chatId);
  try {
    const summary = await env.store.createChat(chatId);
    // A chat started in a folder (or in the uncategorized bucket, []) counts as placed by
    // hand, so automatic filing leaves it where the user put it.
    const path = entry.newChatTargetCategoryPath;
    if (path !== null)
      await env.store.setChatCategoryPath(summary.id, path.length > 0 ? path : null, {
        manual: true,
      });
    if (settings.searchExperience)
      await env.store.setChatSearchExperience(summary.id, settings.searchExperience);
    if (settings.searchEnabled === false) await env.store.setChatSearchEnabled(summary.id, false);
    screen.finishCreatingDraft(chatId, summary.id);
    return summary.id;
  } catch (error) {
    screen.finishCreatingDraft(chatId, null);
    screen.alert(
      env.t('alert.newChatNotSavedTitle'),
      `${env.t('alert.newChatNotSavedBody')} ${messageOf(error)}`,
    );
    return null;
  }
}

/** Step: the chat, stored when it is still a draft; it becomes the streaming chat. */
export async function openChat({ env, entry, run }: Turn): Promise<StepResult> {
  const screen = env.screen;
  let chatId = entry.targetChatId ?? screen.activeChatId() ?? screen.openDraft();
  if (!chatId) return { end: endRun(true, true) };
  if (screen.isDraft(chatId)) {
    const stored = await persistDraft(env, chatId, entry);
    if (!stored) {
      if (entry.skipAddUser) return { end: endRun(true, false) };
      // The send did not take: its text goes back to the composer.
      screen.returnUnsent(entry.text, entry.pendingAttachments);
      return { end: endRun(false, false) };
    }
    chatId = stored;
  }
  run.streamingChatId = chatId;
  run.liveMessages = await env.store.getMessages(chatId);
  return { chatId };
}
