// A chat saved straight through the page's chat store, as one that was sent in before the test:
// titled, optionally filed into a folder, listed again and opened.
import type { ChatStorageValue } from '@/store/ChatStorageContext';
import type { ChatSummary } from '@/store/chatStore';

export async function storedChat(
  storage: ChatStorageValue,
  title?: string,
  path?: string[],
): Promise<ChatSummary> {
  const store = storage.chatStorage;
  const summary = await store.createChat(crypto.randomUUID());
  if (path) await store.setChatCategoryPath(summary.id, path, { manual: true });
  if (title) await store.touchChatMeta(summary.id, title);
  await storage.refreshSessions();
  storage.selectChat(summary.id);
  return summary;
}
