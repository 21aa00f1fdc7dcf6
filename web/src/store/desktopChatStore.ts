// The desktop shell's chat store: every operation is one host command, so chats live as folders
// under the chat data root. A command's rejection text reaches the caller unchanged.
import { invoke } from '@/shell/hostBridge';
import { firstUseModule } from '@/kit/firstUseComponent';
import { whenPageIdle } from '@/kit/pageIdle';
import { sortChatMessages, toChatMessage, toChatSummary, type RawChatSummary } from './chatRecords';
import type { ChatMessage, ChatStore, ChatSummary, NewMessage, StoredMessage } from './chatStore';
import { gatherSummaryPages, type SummaryPage } from './summaryPages';

type RawMessage = { id: string; role: string; content: string; timestamp: number };
type RawSummaryPage = { summaries: RawChatSummary[]; offset: number; next: string | null };

async function readSummaryPage(cursor: string | null, limit: number): Promise<SummaryPage> {
  const page = await invoke<RawSummaryPage>('desktop_list_chat_summary_page', { cursor, limit });
  return { summaries: page.summaries.map(toChatSummary), offset: page.offset, next: page.next };
}

// The operations the first screen does not call load once it is drawn, or with their first
// call. Once loaded, a call reaches the host at once, in the order the calls were made.
const laterCode = firstUseModule(() => import('./desktopChatStoreLater'));
type Later = typeof import('./desktopChatStoreLater');

function later<K extends keyof Later>(name: K): Later[K] {
  type Operation = (...args: unknown[]) => Promise<unknown>;
  const call = (...args: unknown[]) => {
    const loaded = laterCode.loaded();
    if (loaded) return (loaded[name] as Operation)(...args);
    return laterCode.load().then((code) => (code[name] as Operation)(...args));
  };
  return call as Later[K];
}

export class DesktopChatStore implements ChatStore {
  readonly kind = 'desktop' as const;

  constructor() {
    whenPageIdle(() => void laterCode.load().catch(() => undefined));
  }

  async pruneExpired(): Promise<void> {}

  async listSummaries(): Promise<ChatSummary[]> {
    const list = await invoke<RawChatSummary[]>('desktop_list_chat_summaries');
    return list.map(toChatSummary);
  }

  /**
   * The same list a page at a time, read off the window's thread. Should paging fail (a listing
   * the host let go, a shell without the command), the whole list is read at once instead.
   */
  async listSummariesInPages(
    onFirstRows: (rows: ChatSummary[]) => void | Promise<void>,
  ): Promise<ChatSummary[]> {
    try {
      return await gatherSummaryPages(readSummaryPage, onFirstRows);
    } catch (error) {
      console.warn('paged chat list failed; listing at once', error);
      return this.listSummaries();
    }
  }

  async getMessages(chatId: string): Promise<ChatMessage[]> {
    const list = await invoke<RawMessage[]>('desktop_get_chat_messages', { chatId });
    return sortChatMessages(list.map(toChatMessage));
  }

  async createChat(preferredChatId?: string | null): Promise<ChatSummary> {
    const trimmed = preferredChatId?.trim() ?? '';
    const raw = await invoke<RawChatSummary>('desktop_create_chat', {
      preferredChatId: trimmed === '' ? null : trimmed,
    });
    return toChatSummary(raw);
  }

  async addMessage(chatId: string, message: NewMessage): Promise<StoredMessage> {
    const raw = await invoke<RawMessage & { notice?: unknown }>('desktop_add_chat_message', {
      chatId,
      id: message.id ?? null,
      role: message.role,
      content: message.content,
      timestamp: message.timestamp,
    });
    const stored: StoredMessage = toChatMessage(raw);
    if (typeof raw.notice === 'string' && raw.notice !== '') stored.notice = raw.notice;
    return stored;
  }

  async updateMessageContent(chatId: string, messageId: string, content: string): Promise<void> {
    await invoke('desktop_update_chat_message', { chatId, messageId, content });
  }

  deleteChat = later('deleteChat');
  deleteMessageRange = later('deleteMessageRange');
  touchChatMeta = later('touchChatMeta');
  getChatSearchExperience = later('getChatSearchExperience');
  setChatSearchExperience = later('setChatSearchExperience');
  getChatSearchEnabled = later('getChatSearchEnabled');
  setChatSearchEnabled = later('setChatSearchEnabled');
  setChatCategoryPath = later('setChatCategoryPath');
  setChatScheduleHub = later('setChatScheduleHub');
  getConversationScheduledState = later('getConversationScheduledState');
  setConversationScheduledState = later('setConversationScheduledState');
}
