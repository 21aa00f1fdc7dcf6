// The search preview's "edit": the send is taken back into the composer, its user message and
// placeholder removed from the store and the screen.
import { sortChatMessages } from '../chatStore';
import type { Turn } from './turn';

export async function takeBackSend({
  env,
  entry,
  run,
  chatId,
  placeholderId,
}: Turn): Promise<void> {
  const messages = await env.store.getMessages(chatId);
  const sorted = sortChatMessages(messages);
  const end = sorted.findIndex((m) => m.id === placeholderId);
  let start = end;
  if (!entry.skipAddUser) {
    for (let i = end - 1; i >= 0; i -= 1) {
      if (sorted[i]!.role === 'user') {
        start = i;
        break;
      }
    }
  }
  if (end >= 0) await env.store.deleteMessageRange(chatId, sorted[start]!.id, placeholderId);
  run.streamingAssistantId = null;
  env.screen.restoreComposer(entry.text, entry.pendingAttachments);
  await run.refresh(chatId);
}
