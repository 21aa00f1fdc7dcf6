// The user's message, stored with its meta (attachments) unless the send re-answers one that
// is stored already (regenerate, continue).
import { userMessageContent, type UserMetaAttachment } from '../modelMessages';
import type { Turn } from './turn';

/** Step: store the user message and show it. */
export async function storeUserMessage({ env, entry, run, chatId }: Turn): Promise<void> {
  if (entry.skipAddUser) return;
  const attachments: UserMetaAttachment[] = entry.pendingAttachments.map((a) => ({
    fileId: a.fileId,
    fileName: a.fileName,
  }));
  await env.store.addMessage(chatId, {
    role: 'user',
    content: userMessageContent(entry.text, { attachments }),
    timestamp: env.now(),
  });
  run.liveMessages = await env.store.getMessages(chatId);
  if (env.screen.activeChatId() === chatId) run.showLive(chatId, true);
  if (entry.pendingSkill) env.skillSent?.(entry.pendingSkill);
}
