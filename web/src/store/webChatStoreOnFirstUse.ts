// The hosted web's chat store behind a script of its own: the browser-database library loads
// on the store's first use, so pages that never use it (the desktop's) do not carry it.
import { loadOnFirstUse } from '@/kit/sharedFunctions';
import type {
  CategoryPathOptions,
  ChatMessage,
  ChatStore,
  ChatSummary,
  NewMessage,
  SearchExperience,
} from './chatStore';
import type { ScheduledState } from './scheduledState';
import type { WebChatStoreOptions } from './webChatStore';

export class WebChatStoreOnFirstUse implements ChatStore {
  readonly kind = 'dexie' as const;
  private readonly store = loadOnFirstUse(() =>
    import('./webChatStore').then(({ WebChatStore }) => new WebChatStore(this.options)),
  );

  constructor(private readonly options: WebChatStoreOptions) {}

  async pruneExpired(): Promise<void> {
    return (await this.store()).pruneExpired();
  }
  async listSummaries(): Promise<ChatSummary[]> {
    return (await this.store()).listSummaries();
  }
  async getMessages(chatId: string): Promise<ChatMessage[]> {
    return (await this.store()).getMessages(chatId);
  }
  async createChat(preferredChatId?: string | null): Promise<ChatSummary> {
    return (await this.store()).createChat(preferredChatId);
  }
  async deleteChat(chatId: string): Promise<void> {
    return (await this.store()).deleteChat(chatId);
  }
  async addMessage(chatId: string, message: NewMessage): Promise<ChatMessage> {
    return (await this.store()).addMessage(chatId, message);
  }
  async updateMessageContent(chatId: string, messageId: string, content: string): Promise<void> {
    return (await this.store()).updateMessageContent(chatId, messageId, content);
  }
  async deleteMessageRange(chatId: string, fromMessageId: string, toMessageId: string) {
    return (await this.store()).deleteMessageRange(chatId, fromMessageId, toMessageId);
  }
  async touchChatMeta(chatId: string, title: string): Promise<void> {
    return (await this.store()).touchChatMeta(chatId, title);
  }
  async getChatSearchExperience(chatId: string): Promise<SearchExperience | null> {
    return (await this.store()).getChatSearchExperience(chatId);
  }
  async setChatSearchExperience(chatId: string, value: string | null): Promise<void> {
    return (await this.store()).setChatSearchExperience(chatId, value);
  }
  async getChatSearchEnabled(chatId: string): Promise<boolean> {
    return (await this.store()).getChatSearchEnabled(chatId);
  }
  async setChatSearchEnabled(chatId: string, enabled: boolean): Promise<void> {
    return (await this.store()).setChatSearchEnabled(chatId, enabled);
  }
  async setChatCategoryPath(chatId: string, path: string[] | null, options?: CategoryPathOptions) {
    return (await this.store()).setChatCategoryPath(chatId, path, options);
  }
  async setChatScheduleHub(chatId: string, hub: boolean): Promise<void> {
    return (await this.store()).setChatScheduleHub(chatId, hub);
  }
  async getConversationScheduledState(chatId: string): Promise<ScheduledState> {
    return (await this.store()).getConversationScheduledState(chatId);
  }
  async setConversationScheduledState(chatId: string, state: ScheduledState): Promise<void> {
    return (await this.store()).setConversationScheduledState(chatId, state);
  }
}
