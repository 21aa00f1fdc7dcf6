// A chat store held in memory for page tests of the chat turn and chat state. It follows the
// host store's rules that the turn relies on (ids, ordering, "message not found", ranges).
import { sortChatMessages } from '@/store/chatRecords';
import type { ChatMessage, ChatStore, ChatSummary, SearchExperience } from '@/store/chatStore';
import { defaultScheduledState, type ScheduledState } from '@/store/scheduledState';
import type { FakeHandler } from './fakeShell';

interface StoredChat {
  summary: ChatSummary;
  messages: ChatMessage[];
  searchEnabled: boolean;
  searchExperience: SearchExperience | null;
  scheduled: ScheduledState;
}

export interface MemoryChatStore extends ChatStore {
  chats: Map<string, StoredChat>;
  writes: { chatId: string; messageId: string; content: string }[];
  failNext: Partial<Record<keyof ChatStore, Error>>;
}

export function createMemoryChatStore(now: () => number = () => Date.now()): MemoryChatStore {
  let counter = 0;
  const chats = new Map<string, StoredChat>();
  const writes: MemoryChatStore['writes'] = [];
  const failNext: MemoryChatStore['failNext'] = {};
  const check = (op: keyof ChatStore) => {
    const error = failNext[op];
    if (error) {
      delete failNext[op];
      throw error;
    }
  };
  const chat = (id: string) => {
    const found = chats.get(id);
    if (!found) throw new Error('chat not found');
    return found;
  };
  return {
    kind: 'dexie',
    chats,
    writes,
    failNext,
    async listSummaries() {
      check('listSummaries');
      return [...chats.values()]
        .map((c) => ({ ...c.summary }))
        .sort((a, b) => b.updatedAt - a.updatedAt);
    },
    async getMessages(chatId) {
      check('getMessages');
      const found = chats.get(chatId);
      return found ? sortChatMessages(found.messages).map((m) => ({ ...m })) : [];
    },
    async createChat(preferred) {
      check('createChat');
      const id = preferred?.trim() || `chat-${++counter}`;
      const existing = chats.get(id);
      if (existing) return { ...existing.summary };
      const summary: ChatSummary = {
        id,
        title: 'New chat',
        updatedAt: now(),
        preview: '',
        expiresAt: null,
      };
      chats.set(id, {
        summary,
        messages: [],
        searchEnabled: true,
        searchExperience: null,
        scheduled: defaultScheduledState(),
      });
      return { ...summary };
    },
    async deleteChat(chatId) {
      check('deleteChat');
      chat(chatId);
      chats.delete(chatId);
    },
    async addMessage(chatId, message) {
      check('addMessage');
      const c = chat(chatId);
      const stored: ChatMessage = {
        id: message.id ?? `msg-${++counter}`,
        role: message.role,
        content: message.content,
        timestamp: Math.round(message.timestamp),
      };
      c.messages.push(stored);
      c.summary.updatedAt = Math.max(c.summary.updatedAt, stored.timestamp);
      return { ...stored };
    },
    async updateMessageContent(chatId, messageId, content) {
      check('updateMessageContent');
      const c = chat(chatId);
      const m = c.messages.find((x) => x.id === messageId);
      if (!m) throw new Error('message not found');
      m.content = content;
      writes.push({ chatId, messageId, content });
    },
    async deleteMessageRange(chatId, first, last) {
      check('deleteMessageRange');
      const c = chat(chatId);
      const sorted = sortChatMessages(c.messages);
      const a = sorted.findIndex((m) => m.id === first.trim());
      const b = sorted.findIndex((m) => m.id === last.trim());
      if (a < 0 || b < 0) throw new Error('message not found');
      if (b < a) throw new Error('invalid delete range');
      const gone = new Set(sorted.slice(a, b + 1).map((m) => m.id));
      c.messages = c.messages.filter((m) => !gone.has(m.id));
    },
    async touchChatMeta(chatId, title) {
      check('touchChatMeta');
      const c = chat(chatId);
      c.summary.title = title;
      c.summary.updatedAt = now();
    },
    async setChatCategoryPath(chatId, path, options) {
      check('setChatCategoryPath');
      const c = chat(chatId);
      if (path && path.length > 0) c.summary.categoryPath = path;
      else delete c.summary.categoryPath;
      if (options?.manual) c.summary.categoryPathManual = true;
    },
    async getChatSearchEnabled(chatId) {
      return chats.get(chatId)?.searchEnabled ?? true;
    },
    async setChatSearchEnabled(chatId, enabled) {
      chat(chatId).searchEnabled = enabled;
    },
    async getChatSearchExperience(chatId) {
      return chats.get(chatId)?.searchExperience ?? null;
    },
    async setChatSearchExperience(chatId, value) {
      chat(chatId).searchExperience =
        value === 'research' ? 'research' : value === null ? null : 'expert';
    },
    async pruneExpired() {},
    async setChatScheduleHub(chatId, hub) {
      const c = chat(chatId);
      if (hub) c.summary.scheduleHub = true;
      else delete c.summary.scheduleHub;
    },
    async getConversationScheduledState(chatId) {
      return chats.get(chatId)?.scheduled ?? defaultScheduledState();
    },
    async setConversationScheduledState(chatId, state) {
      chat(chatId).scheduled = state;
    },
  };
}

/** The host's chat commands answered from a store in memory (handlers of a fake desktop shell). */
export function memoryStoreHostHandlers(store: MemoryChatStore): Record<string, FakeHandler> {
  return {
    desktop_get_chat_root: () => '/chats',
    desktop_list_chat_summaries: () => store.listSummaries(),
    desktop_list_chat_summary_page: async () => ({
      summaries: await store.listSummaries(),
      offset: 0,
      next: null,
    }),
    desktop_get_chat_messages: (a) => store.getMessages(String(a.chatId)),
    desktop_create_chat: (a) => store.createChat(a.preferredChatId as string | null),
    desktop_delete_chat: (a) => store.deleteChat(String(a.chatId)),
    desktop_add_chat_message: (a) =>
      store.addMessage(String(a.chatId), {
        ...(a.id ? { id: String(a.id) } : {}),
        role: a.role as ChatMessage['role'],
        content: String(a.content),
        timestamp: Number(a.timestamp),
      }),
    desktop_update_chat_message: (a) =>
      store.updateMessageContent(String(a.chatId), String(a.messageId), String(a.content)),
    desktop_touch_chat_meta: (a) => store.touchChatMeta(String(a.chatId), String(a.title)),
    desktop_get_chat_search_experience: (a) => store.getChatSearchExperience(String(a.chatId)),
    desktop_set_chat_search_experience: (a) =>
      store.setChatSearchExperience(String(a.chatId), a.value as string | null),
    desktop_get_chat_search_enabled: (a) => store.getChatSearchEnabled(String(a.chatId)),
    desktop_set_chat_search_enabled: (a) =>
      store.setChatSearchEnabled(String(a.chatId), Boolean(a.enabled)),
  };
}
