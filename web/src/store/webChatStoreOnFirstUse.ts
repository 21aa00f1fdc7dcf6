// The hosted web's chat store behind a script of its own: the browser-database library loads
// on the store's first use, so pages that never use it (the desktop's) do not carry it.
import { loadOnFirstUse } from '@/kit/sharedFunctions';
import type { ChatStore } from './chatStore';
import type { WebChatStoreOptions } from './webChatStore';

type Forwarded = Exclude<keyof ChatStore, 'kind' | 'listSummariesInPages'>;

// Every operation of the store, each handed to the store once it has loaded.
const FORWARDED = {
  pruneExpired: true,
  listSummaries: true,
  getMessages: true,
  createChat: true,
  deleteChat: true,
  addMessage: true,
  updateMessageContent: true,
  deleteMessageRange: true,
  touchChatMeta: true,
  getChatSearchExperience: true,
  setChatSearchExperience: true,
  getChatSearchEnabled: true,
  setChatSearchEnabled: true,
  setChatCategoryPath: true,
  setChatScheduleHub: true,
  getConversationScheduledState: true,
  setConversationScheduledState: true,
} satisfies Record<Forwarded, true>;

export function webChatStoreOnFirstUse(options: WebChatStoreOptions): ChatStore {
  const store = loadOnFirstUse(() =>
    import('./webChatStore').then(({ WebChatStore }) => new WebChatStore(options)),
  );
  const forwarded: Record<string, unknown> = {};
  for (const name of Object.keys(FORWARDED) as Forwarded[]) {
    forwarded[name] = async (...args: unknown[]) => {
      const loaded = await store();
      return (loaded[name] as (...values: unknown[]) => Promise<unknown>).apply(loaded, args);
    };
  }
  return { kind: 'dexie', ...forwarded } as unknown as ChatStore;
}
