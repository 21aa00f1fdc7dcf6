// The one interface through which the page reads and writes stored chats, whatever keeps them:
// the desktop host's chat folder, the page's own markdown volume on mobile, or the browser's
// database on the hosted web. Ids are UUID texts; times are integer milliseconds.
import type { ScheduledState } from './scheduledState';

export type ChatRole = 'user' | 'assistant' | 'system' | (string & {});

export interface ChatMessage {
  id: string;
  role: ChatRole;
  content: string;
  timestamp: number;
}

/**
 * A message as the store took it. `notice` (desktop store) says in plain words that a copy of
 * the transcript was kept beside it because the rewrite could not hold everything on disk.
 */
export type StoredMessage = ChatMessage & { notice?: string };

export interface ChatSummary {
  id: string;
  title: string;
  updatedAt: number;
  preview: string;
  /** When the chat expires (web store only); null elsewhere. */
  expiresAt: number | null;
  /** Present only when the normalised path is non-empty. */
  categoryPath?: string[];
  /** Present only when true. */
  categoryPathManual?: true;
  /** Present only when greater than 0. */
  categoryAutoAtUserTurns?: number;
  /** Present only when true. */
  scheduleHub?: true;
  /**
   * The chat's folder below the chats folder (desktop store): present for a chat that cannot be
   * read and for an id found in more than one folder, so each copy is a row of its own.
   */
  folderKey?: string;
  /** Why the transcript cannot be read (desktop store); such a chat cannot be opened. */
  problem?: string;
}

/** What names one row of the chat list. */
export type ChatRowRef = Pick<ChatSummary, 'id' | 'folderKey'>;

/** One row of the chat list: the id, and the folder when the id is found in more than one. */
export function chatRowKey(chat: ChatRowRef): string {
  return chat.folderKey === undefined ? chat.id : `${chat.id}\u0001${chat.folderKey}`;
}

export type SearchExperience = 'expert' | 'research';

export type ChatStoreKind = 'desktop' | 'mobile-markdown' | 'dexie';

/** Whether a shell's chat root is usable; "n/a" off that shell. */
export type StorageGate = 'n/a' | 'loading' | 'ready' | 'needs_folder';

export interface NewMessage {
  id?: string | null;
  role: ChatRole;
  content: string;
  timestamp: number;
}

export interface CategoryPathOptions {
  manual?: boolean;
  categoryAutoAtUserTurns?: number;
  /** The listed folder to change where the id alone does not name one (desktop store). */
  folderKey?: string;
}

export interface ChatStore {
  readonly kind: ChatStoreKind;
  /** Removes expired chats (web store only; the others do nothing). */
  pruneExpired(): Promise<void>;
  /** Every chat, newest updatedAt first. */
  listSummaries(): Promise<ChatSummary[]>;
  /**
   * The same list read in pages (stores whose listing is slow for many chats): `onFirstRows`
   * gets the newest chats when more are to come (the rest is read once what it returns has
   * settled); the promise gives the whole list.
   */
  listSummariesInPages?(
    onFirstRows: (rows: ChatSummary[]) => void | Promise<void>,
  ): Promise<ChatSummary[]>;
  /** Sorted by `sortChatMessages`; [] for an unknown chat. */
  getMessages(chatId: string): Promise<ChatMessage[]>;
  createChat(preferredChatId?: string | null): Promise<ChatSummary>;
  /** Deletes the chat; with `folderKey` (desktop store) exactly the folder it names. */
  deleteChat(chatId: string, folderKey?: string): Promise<void>;
  addMessage(chatId: string, message: NewMessage): Promise<StoredMessage>;
  updateMessageContent(chatId: string, messageId: string, content: string): Promise<void>;
  /** Deletes the run between the two messages, both included. */
  deleteMessageRange(chatId: string, fromMessageId: string, toMessageId: string): Promise<void>;
  /** Renames the chat; with `folderKey` (desktop store) exactly the folder it names. */
  touchChatMeta(chatId: string, title: string, folderKey?: string): Promise<void>;
  getChatSearchExperience(chatId: string): Promise<SearchExperience | null>;
  setChatSearchExperience(chatId: string, value: string | null): Promise<void>;
  getChatSearchEnabled(chatId: string): Promise<boolean>;
  setChatSearchEnabled(chatId: string, enabled: boolean): Promise<void>;
  setChatCategoryPath(
    chatId: string,
    path: string[] | null,
    options?: CategoryPathOptions,
  ): Promise<void>;
  setChatScheduleHub(chatId: string, hub: boolean): Promise<void>;
  getConversationScheduledState(chatId: string): Promise<ScheduledState>;
  setConversationScheduledState(chatId: string, state: ScheduledState): Promise<void>;
}
