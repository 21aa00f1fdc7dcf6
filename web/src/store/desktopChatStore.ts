// The desktop shell's chat store: every operation is one host command, so chats live as folders
// under the chat data root. A command's rejection text reaches the caller unchanged.
import { invoke } from '@/shell/hostBridge';
import {
  readSearchExperience,
  sortChatMessages,
  toChatMessage,
  toChatSummary,
  type RawChatSummary,
} from './chatRecords';
import type {
  CategoryPathOptions,
  ChatMessage,
  ChatStore,
  ChatSummary,
  NewMessage,
  SearchExperience,
} from './chatStore';
import type { ScheduledState } from './scheduledState';
import { gatherSummaryPages, type SummaryPage } from './summaryPages';

type RawMessage = { id: string; role: string; content: string; timestamp: number };
type RawSummaryPage = { summaries: RawChatSummary[]; offset: number; next: string | null };

async function readSummaryPage(cursor: string | null, limit: number): Promise<SummaryPage> {
  const page = await invoke<RawSummaryPage>('desktop_list_chat_summary_page', { cursor, limit });
  return { summaries: page.summaries.map(toChatSummary), offset: page.offset, next: page.next };
}

export class DesktopChatStore implements ChatStore {
  readonly kind = 'desktop' as const;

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

  async deleteChat(chatId: string): Promise<void> {
    await invoke('desktop_delete_chat', { chatId: chatId.trim() });
  }

  async addMessage(chatId: string, message: NewMessage): Promise<ChatMessage> {
    const raw = await invoke<RawMessage>('desktop_add_chat_message', {
      chatId,
      id: message.id ?? null,
      role: message.role,
      content: message.content,
      timestamp: message.timestamp,
    });
    return toChatMessage(raw);
  }

  async updateMessageContent(chatId: string, messageId: string, content: string): Promise<void> {
    await invoke('desktop_update_chat_message', { chatId, messageId, content });
  }

  async deleteMessageRange(
    chatId: string,
    fromMessageId: string,
    toMessageId: string,
  ): Promise<void> {
    await invoke('desktop_delete_message_range', {
      chatId: chatId.trim(),
      fromMessageId: fromMessageId.trim(),
      toMessageId: toMessageId.trim(),
    });
  }

  async touchChatMeta(chatId: string, title: string): Promise<void> {
    await invoke('desktop_touch_chat_meta', { chatId, title });
  }

  async getChatSearchExperience(chatId: string): Promise<SearchExperience | null> {
    const value = await invoke<unknown>('desktop_get_chat_search_experience', {
      chatId: chatId.trim(),
    });
    return readSearchExperience(value);
  }

  async setChatSearchExperience(chatId: string, value: string | null): Promise<void> {
    await invoke('desktop_set_chat_search_experience', { chatId: chatId.trim(), value });
  }

  async getChatSearchEnabled(chatId: string): Promise<boolean> {
    const value = await invoke<unknown>('desktop_get_chat_search_enabled', {
      chatId: chatId.trim(),
    });
    return value !== false;
  }

  async setChatSearchEnabled(chatId: string, enabled: boolean): Promise<void> {
    await invoke('desktop_set_chat_search_enabled', { chatId: chatId.trim(), enabled });
  }

  async setChatCategoryPath(
    chatId: string,
    path: string[] | null,
    options?: CategoryPathOptions,
  ): Promise<void> {
    const turns = options?.categoryAutoAtUserTurns;
    await invoke('desktop_set_chat_category_path', {
      chatId: chatId.trim(),
      path,
      manual: options?.manual === true ? true : null,
      categoryAutoAtUserTurns: typeof turns === 'number' && turns > 0 ? turns : null,
    });
  }

  async setChatScheduleHub(chatId: string, hub: boolean): Promise<void> {
    await invoke('desktop_set_chat_schedule_hub', { chatId: chatId.trim(), hub });
  }

  async getConversationScheduledState(chatId: string): Promise<ScheduledState> {
    const text = await invoke<string | null>('desktop_get_conversation_scheduled_state', {
      chatId: chatId.trim(),
    });
    // Scheduled tasks are not part of the first screen: their reader loads with the first use.
    const { readScheduledState } = await import('./scheduledState');
    return readScheduledState(text);
  }

  async setConversationScheduledState(chatId: string, state: ScheduledState): Promise<void> {
    const { serializeScheduledState } = await import('./scheduledState');
    await invoke('desktop_set_conversation_scheduled_state', {
      chatId: chatId.trim(),
      stateJson: serializeScheduledState(state),
    });
  }
}
