// The hosted web's chat store: chats and messages in the browser's IndexedDB, each chat expiring
// a retention period after its creation or last rename. Only deleteMessageRange fails; every
// other operation accepts an unknown chat silently.
import Dexie, { type Table } from 'dexie';
import { normalizeCategoryPath } from './categoryPath';
import {
  previewOf,
  readSearchExperience,
  sortChatMessages,
  toChatMessage,
  toChatSummary,
} from './chatRecords';
import type {
  CategoryPathOptions,
  ChatMessage,
  ChatStore,
  ChatSummary,
  NewMessage,
  SearchExperience,
} from './chatStore';
import {
  defaultScheduledState,
  readScheduledState,
  serializeScheduledState,
  type ScheduledState,
} from './scheduledState';

export const WEB_CHAT_DB_NAME = 'quorvel_web_v3';
export { DAY_MS, DEFAULT_HISTORY_TTL_DAYS, historyTtlDays } from './webChatRetention';

export interface WebChatRecord {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  expiresAt: number;
  scheduledStateJson: string;
  searchExperience?: string;
  searchEnabled?: false;
  categoryPathJson?: string;
  categoryPathManual?: true;
  categoryAutoAtUserTurns?: number;
  scheduleHub?: true;
}

export interface WebMessageRecord {
  id: string;
  chatId: string;
  role: string;
  content: string;
  timestamp: number;
}

export class WebChatDatabase extends Dexie {
  chats!: Table<WebChatRecord, string>;
  messages!: Table<WebMessageRecord, string>;

  constructor(name: string = WEB_CHAT_DB_NAME) {
    super(name);
    // Every version declares the same two stores, so a database written at any of them opens.
    const schema = { chats: 'id, updatedAt, expiresAt', messages: 'id, chatId, timestamp' };
    this.version(1).stores(schema);
    this.version(2).stores(schema);
    this.version(3).stores(schema);
  }
}

function categoryPathFromJson(json: string | undefined): string[] | undefined {
  if (json === undefined) return undefined;
  try {
    const parsed: unknown = JSON.parse(json);
    if (!Array.isArray(parsed)) return undefined;
    const path = normalizeCategoryPath(parsed.filter((s): s is string => typeof s === 'string'));
    return path.length > 0 ? path : undefined;
  } catch {
    return undefined;
  }
}

function newestMessage(messages: WebMessageRecord[]): WebMessageRecord | undefined {
  let newest: WebMessageRecord | undefined;
  for (const m of messages) {
    if (
      !newest ||
      m.timestamp > newest.timestamp ||
      (m.timestamp === newest.timestamp && m.id > newest.id)
    ) {
      newest = m;
    }
  }
  return newest;
}

function randomId(): string {
  return globalThis.crypto.randomUUID();
}

export interface WebChatStoreOptions {
  retentionMs: number;
  now?: () => number;
  databaseName?: string;
}

export class WebChatStore implements ChatStore {
  readonly kind = 'dexie' as const;
  private readonly retentionMs: number;
  private readonly now: () => number;
  private readonly databaseName: string;
  private database: WebChatDatabase | null = null;

  constructor(options: WebChatStoreOptions) {
    this.retentionMs = options.retentionMs;
    this.now = options.now ?? Date.now;
    this.databaseName = options.databaseName ?? WEB_CHAT_DB_NAME;
  }

  private async db(): Promise<WebChatDatabase> {
    if (!this.database) this.database = new WebChatDatabase(this.databaseName);
    if (!this.database.isOpen()) await this.database.open();
    return this.database;
  }

  /** Closes the database; the next operation opens it again. */
  close(): void {
    this.database?.close();
  }

  async pruneExpired(): Promise<void> {
    const db = await this.db();
    const now = this.now();
    await db.transaction('rw', db.chats, db.messages, async () => {
      const expired = await db.chats.where('expiresAt').below(now).primaryKeys();
      for (const chatId of expired) {
        await db.messages.where('chatId').equals(chatId).delete();
        await db.chats.delete(chatId);
      }
    });
  }

  async listSummaries(): Promise<ChatSummary[]> {
    const db = await this.db();
    const [chats, messages] = await db.transaction('r', db.chats, db.messages, () =>
      Promise.all([db.chats.toArray(), db.messages.toArray()]),
    );
    const byChat = new Map<string, WebMessageRecord[]>();
    for (const m of messages) {
      const list = byChat.get(m.chatId);
      if (list) list.push(m);
      else byChat.set(m.chatId, [m]);
    }
    chats.sort((a, b) =>
      a.updatedAt !== b.updatedAt
        ? b.updatedAt - a.updatedAt
        : a.id < b.id
          ? 1
          : a.id > b.id
            ? -1
            : 0,
    );
    return chats.map((chat) => {
      const newest = newestMessage(byChat.get(chat.id) ?? []);
      return toChatSummary({
        id: chat.id,
        title: chat.title,
        updatedAt: chat.updatedAt,
        preview: newest ? previewOf(newest.content) : '',
        expiresAt: chat.expiresAt > 0 ? chat.expiresAt : null,
        categoryPath: categoryPathFromJson(chat.categoryPathJson),
        categoryPathManual: chat.categoryPathManual,
        categoryAutoAtUserTurns: chat.categoryAutoAtUserTurns,
        scheduleHub: chat.scheduleHub,
      });
    });
  }

  private async messagesOf(db: WebChatDatabase, chatId: string): Promise<WebMessageRecord[]> {
    return db.messages.where('chatId').equals(chatId).sortBy('timestamp');
  }

  async getMessages(chatId: string): Promise<ChatMessage[]> {
    const db = await this.db();
    return sortChatMessages((await this.messagesOf(db, chatId)).map(toChatMessage));
  }

  async createChat(preferredChatId?: string | null): Promise<ChatSummary> {
    const db = await this.db();
    const id = preferredChatId ? preferredChatId : randomId();
    const now = this.now();
    const expiresAt = now + this.retentionMs;
    await db.chats.put({
      id,
      title: 'New chat',
      createdAt: now,
      updatedAt: now,
      expiresAt,
      scheduledStateJson: serializeScheduledState(defaultScheduledState(now)),
    });
    return { id, title: 'New chat', updatedAt: now, preview: '', expiresAt };
  }

  async deleteChat(chatId: string): Promise<void> {
    const db = await this.db();
    await db.transaction('rw', db.chats, db.messages, async () => {
      await db.messages.where('chatId').equals(chatId).delete();
      await db.chats.delete(chatId);
    });
  }

  async addMessage(chatId: string, message: NewMessage): Promise<ChatMessage> {
    const db = await this.db();
    const stored: WebMessageRecord = {
      id: message.id ? message.id : randomId(),
      chatId,
      role: message.role,
      content: message.content,
      timestamp: message.timestamp,
    };
    await db.messages.put(stored);
    return toChatMessage(stored);
  }

  async updateMessageContent(chatId: string, messageId: string, content: string): Promise<void> {
    const db = await this.db();
    await db.transaction('rw', db.messages, async () => {
      const existing = await db.messages.get(messageId);
      if (!existing || existing.chatId !== chatId) return;
      await db.messages.put({ ...existing, content });
    });
  }

  async deleteMessageRange(
    chatId: string,
    fromMessageId: string,
    toMessageId: string,
  ): Promise<void> {
    const db = await this.db();
    await db.transaction('rw', db.messages, async () => {
      const ordered = await this.messagesOf(db, chatId);
      const from = ordered.findIndex((m) => m.id === fromMessageId);
      const to = ordered.findIndex((m) => m.id === toMessageId);
      if (from < 0 || to < 0 || to < from) throw new Error('message not found');
      await db.messages.bulkDelete(ordered.slice(from, to + 1).map((m) => m.id));
    });
  }

  /** Applies a change to a chat record; an unknown chat changes nothing. */
  private async updateChat(
    chatId: string,
    change: (record: WebChatRecord) => WebChatRecord,
  ): Promise<void> {
    const db = await this.db();
    await db.transaction('rw', db.chats, async () => {
      const record = await db.chats.get(chatId);
      if (!record) return;
      await db.chats.put(change(record));
    });
  }

  async touchChatMeta(chatId: string, title: string): Promise<void> {
    const now = this.now();
    await this.updateChat(chatId, (record) => ({
      ...record,
      title,
      updatedAt: now,
      expiresAt: now + this.retentionMs,
    }));
  }

  async getChatSearchExperience(chatId: string): Promise<SearchExperience | null> {
    const db = await this.db();
    return readSearchExperience((await db.chats.get(chatId))?.searchExperience);
  }

  async setChatSearchExperience(chatId: string, value: string | null): Promise<void> {
    await this.updateChat(chatId, ({ searchExperience: _old, ...rest }) =>
      value === null ? rest : { ...rest, searchExperience: value },
    );
  }

  async getChatSearchEnabled(chatId: string): Promise<boolean> {
    const db = await this.db();
    return (await db.chats.get(chatId))?.searchEnabled !== false;
  }

  async setChatSearchEnabled(chatId: string, enabled: boolean): Promise<void> {
    await this.updateChat(chatId, ({ searchEnabled: _old, ...rest }) =>
      enabled ? rest : { ...rest, searchEnabled: false },
    );
  }

  async setChatCategoryPath(
    chatId: string,
    path: string[] | null,
    options?: CategoryPathOptions,
  ): Promise<void> {
    const normalised = normalizeCategoryPath(path);
    const turns = options?.categoryAutoAtUserTurns;
    await this.updateChat(chatId, (record) => {
      const next: WebChatRecord = { ...record };
      delete next.categoryPathJson;
      delete next.categoryPathManual;
      delete next.categoryAutoAtUserTurns;
      if (normalised.length > 0) next.categoryPathJson = JSON.stringify(normalised);
      if (options?.manual === true) next.categoryPathManual = true;
      else if (typeof turns === 'number' && turns > 0) next.categoryAutoAtUserTurns = turns;
      return next;
    });
  }

  async setChatScheduleHub(chatId: string, hub: boolean): Promise<void> {
    await this.updateChat(chatId, ({ scheduleHub: _old, ...rest }) =>
      hub ? { ...rest, scheduleHub: true } : rest,
    );
  }

  async getConversationScheduledState(chatId: string): Promise<ScheduledState> {
    const db = await this.db();
    const record = await db.chats.get(chatId);
    return readScheduledState(record?.scheduledStateJson, this.now());
  }

  async setConversationScheduledState(chatId: string, state: ScheduledState): Promise<void> {
    await this.updateChat(chatId, (record) => ({
      ...record,
      scheduledStateJson: serializeScheduledState(state),
    }));
  }
}
