// The page's own chat store over a file volume (the mobile shell has no host): the same root
// layout and transcript format as the host's store, so either can open a root the other wrote.
// Each operation is a sequence of volume calls; writes go straight to their files.
import type { MarkdownVolume } from '@/vault/markdownVolume';
import { normalizeCategoryPath } from './categoryPath';
import { previewOf, readSearchExperience, toChatMessage, toChatSummary } from './chatRecords';
import type {
  CategoryPathOptions,
  ChatMessage,
  ChatStore,
  ChatSummary,
  NewMessage,
  SearchExperience,
} from './chatStore';
import {
  formatIsoTimestampMs,
  parseConversationMarkdown,
  parseIsoTimestampMs,
  renderConversationMarkdown,
  type Conversation,
} from './conversationMarkdown';
import {
  checkChatId,
  chatsReadmeText,
  folderNameForChat,
  folderStemForChat,
  holdsReadme,
  isValidChatId,
  README_FILE,
  resolveChatsDirName,
  ROOT_README_TEXT,
  SCHEDULED_FILE,
  titleFromStem,
  titleSlug,
  TRANSCRIPT_FILE,
} from './markdownChatFolders';
import {
  defaultScheduledState,
  readScheduledState,
  serializeScheduledState,
  type ScheduledState,
} from './scheduledState';

export interface MarkdownChatStoreOptions {
  now?: () => number;
  newId?: () => string;
}

export interface ImportedChat {
  chatId: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  messages: readonly ChatMessage[];
}

/** A chat found on the volume: its folder below the chats folder and its parsed transcript. */
interface LocatedChat {
  rel: string;
  conversation: Conversation;
}

function join(...parts: string[]): string {
  return parts.filter((part) => part !== '').join('/');
}

function parentOf(rel: string): string {
  const at = rel.lastIndexOf('/');
  return at < 0 ? '' : rel.slice(0, at);
}

function baseOf(rel: string): string {
  return rel.slice(rel.lastIndexOf('/') + 1);
}

function tryParse(text: string | null): Conversation | null {
  if (text === null) return null;
  try {
    return parseConversationMarkdown(text);
  } catch {
    return null;
  }
}

export class MarkdownChatStore implements ChatStore {
  readonly kind = 'mobile-markdown' as const;
  private readonly now: () => number;
  private readonly newId: () => string;
  private chatsDirName: string | null = null;

  constructor(
    private readonly volume: MarkdownVolume,
    options: MarkdownChatStoreOptions = {},
  ) {
    this.now = options.now ?? Date.now;
    this.newId = options.newId ?? (() => globalThis.crypto.randomUUID());
  }

  /** The chats folder's name, decided once per store. */
  private async chatsDir(): Promise<string> {
    this.chatsDirName ??= await resolveChatsDirName(this.volume);
    return this.chatsDirName;
  }

  private async chatPath(rel: string, file?: string): Promise<string> {
    return join(await this.chatsDir(), rel, file ?? '');
  }

  /**
   * Depth-first walk below the chats folder in listing order. A folder holding a transcript is
   * a chat folder and is never descended; `visit` ends the walk by returning true.
   */
  private async walk(visit: (rel: string) => Promise<boolean>): Promise<void> {
    const chatsDir = await this.chatsDir();
    if (!(await this.volume.isDirectory(chatsDir))) return;
    const descend = async (rel: string): Promise<boolean> => {
      for (const name of await this.volume.listNames(join(chatsDir, rel))) {
        const child = join(rel, name);
        if (!(await this.volume.isDirectory(join(chatsDir, child)))) continue;
        if (await this.volume.exists(join(chatsDir, child, TRANSCRIPT_FILE))) {
          if (await visit(child)) return true;
        } else if (await descend(child)) {
          return true;
        }
      }
      return false;
    };
    await descend('');
  }

  /** The chat's folder below the chats folder, found by the front matter's chatId; or null. */
  async findFolderBasename(chatId: string): Promise<string | null> {
    checkChatId(chatId);
    const wanted = chatId.toLowerCase();
    let found: string | null = null;
    await this.walk(async (rel) => {
      const parsed = tryParse(
        await this.volume.readUtf8(await this.chatPath(rel, TRANSCRIPT_FILE)),
      );
      if (parsed && parsed.frontmatter.chatId.toLowerCase() === wanted) found = rel;
      return found !== null;
    });
    return found;
  }

  /** The chat and its transcript; "chat not found" when either is missing, the reader's text when it does not parse. */
  private async locate(chatId: string): Promise<LocatedChat> {
    const rel = await this.findFolderBasename(chatId);
    if (rel === null) throw new Error('chat not found');
    const text = await this.volume.readUtf8(await this.chatPath(rel, TRANSCRIPT_FILE));
    if (text === null) throw new Error('chat not found');
    return { rel, conversation: parseConversationMarkdown(text) };
  }

  /** The chat's transcript, or null when the chat is unknown or its transcript unreadable. */
  private async readOptional(chatId: string): Promise<Conversation | null> {
    const rel = await this.findFolderBasename(chatId);
    if (rel === null) return null;
    return tryParse(await this.volume.readUtf8(await this.chatPath(rel, TRANSCRIPT_FILE)));
  }

  private async writeTranscript(rel: string, conversation: Conversation): Promise<void> {
    await this.volume.writeUtf8(
      await this.chatPath(rel, TRANSCRIPT_FILE),
      renderConversationMarkdown(conversation),
    );
  }

  private async update(chatId: string, change: (c: Conversation) => void): Promise<void> {
    const { rel, conversation } = await this.locate(chatId);
    change(conversation);
    await this.writeTranscript(rel, conversation);
  }

  async ensureConversationsReadme(): Promise<void> {
    const chatsDir = await this.chatsDir();
    if (!(await this.volume.exists(chatsDir))) await this.volume.mkdir(chatsDir);
    if (!holdsReadme(await this.volume.listNames(chatsDir))) {
      await this.volume.writeUtf8(join(chatsDir, README_FILE), chatsReadmeText(chatsDir));
    }
    if (!holdsReadme(await this.volume.listNames(''))) {
      await this.volume.writeUtf8(README_FILE, ROOT_README_TEXT);
    }
  }

  pruneExpired(): Promise<void> {
    return Promise.resolve();
  }

  async listSummaries(): Promise<ChatSummary[]> {
    const rels: string[] = [];
    await this.walk((rel) => {
      rels.push(rel);
      return Promise.resolve(false);
    });
    const summaries: ChatSummary[] = [];
    for (const rel of rels) {
      const path = await this.chatPath(rel, TRANSCRIPT_FILE);
      const text = await this.volume.readUtf8(path);
      if (text === null) continue;
      const repaired = this.repairTitleFromFolder(rel, text);
      if (repaired === null) continue;
      if (repaired !== text) await this.volume.writeUtf8(path, repaired);
      const summary = summaryFromTranscript(repaired);
      if (summary) summaries.push(summary);
    }
    // Array.prototype.sort is stable: equal times keep the walk's order.
    return summaries.sort((a, b) => b.updatedAt - a.updatedAt);
  }

  /**
   * The transcript with its title taken from the folder name when the user renamed the folder;
   * null when the transcript carries no valid chat id (it gets no summary).
   */
  private repairTitleFromFolder(rel: string, text: string): string | null {
    const parsed = tryParse(text);
    if (!parsed) return text;
    const { frontmatter } = parsed;
    if (!isValidChatId(frontmatter.chatId)) return null;
    const stem = folderStemForChat(baseOf(rel), frontmatter.chatId);
    if (stem === null || stem === titleSlug(frontmatter.title)) return text;
    frontmatter.title = titleFromStem(stem);
    frontmatter.updatedAt = formatIsoTimestampMs(this.now());
    return renderConversationMarkdown(parsed);
  }

  async getMessages(chatId: string): Promise<ChatMessage[]> {
    return (await this.locate(chatId)).conversation.messages.map(toChatMessage);
  }

  async createChat(preferredChatId?: string | null): Promise<ChatSummary> {
    const chatId = preferredChatId ? preferredChatId : this.newId();
    checkChatId(chatId);
    const now = this.now();
    const chatsDir = await this.chatsDir();
    await this.volume.mkdir(chatsDir);
    await this.ensureConversationsReadme();
    const rel = folderNameForChat('New chat', chatId, [], null);
    await this.volume.mkdir(join(chatsDir, rel));
    const time = formatIsoTimestampMs(now);
    await this.writeTranscript(rel, {
      frontmatter: { chatId, title: 'New chat', createdAt: time, updatedAt: time },
      messages: [],
    });
    await this.volume.writeUtf8(
      join(chatsDir, rel, SCHEDULED_FILE),
      serializeScheduledState(defaultScheduledState(now)),
    );
    return { id: chatId, title: 'New chat', updatedAt: now, preview: '', expiresAt: null };
  }

  async deleteChat(chatId: string): Promise<void> {
    const rel = await this.findFolderBasename(chatId);
    if (rel !== null) await this.volume.removeRecursive(await this.chatPath(rel));
  }

  async addMessage(chatId: string, message: NewMessage): Promise<ChatMessage> {
    const added: ChatMessage = {
      id: message.id ? message.id : this.newId(),
      role: message.role,
      content: message.content,
      timestamp: message.timestamp,
    };
    await this.update(chatId, (conversation) => {
      conversation.messages.push(added);
      conversation.messages.sort((a, b) => a.timestamp - b.timestamp);
      const latest = Math.max(...conversation.messages.map((m) => m.timestamp));
      conversation.frontmatter.updatedAt = formatIsoTimestampMs(latest);
    });
    return added;
  }

  async updateMessageContent(chatId: string, messageId: string, content: string): Promise<void> {
    await this.update(chatId, (conversation) => {
      const message = conversation.messages.find((m) => m.id === messageId);
      if (!message) throw new Error('message not found');
      message.content = content;
      conversation.frontmatter.updatedAt = formatIsoTimestampMs(this.now());
    });
  }

  async deleteMessageRange(
    chatId: string,
    fromMessageId: string,
    toMessageId: string,
  ): Promise<void> {
    await this.update(chatId, (conversation) => {
      const { messages } = conversation;
      const position = (wanted: string) => {
        const id = wanted.trim();
        const lower = id.toLowerCase();
        return messages.findIndex((m) => m.id === id || m.id.toLowerCase() === lower);
      };
      const from = position(fromMessageId);
      const to = position(toMessageId);
      if (from < 0 || to < 0 || to < from) throw new Error('message not found');
      messages.splice(from, to - from + 1);
      conversation.frontmatter.updatedAt = formatIsoTimestampMs(this.now());
    });
  }

  async touchChatMeta(chatId: string, title: string): Promise<void> {
    const located = await this.locate(chatId);
    const { conversation } = located;
    conversation.frontmatter.title = title;
    conversation.frontmatter.updatedAt = formatIsoTimestampMs(this.now());
    const chatsDir = await this.chatsDir();
    const parent = parentOf(located.rel);
    const current = baseOf(located.rel);
    const names = await this.volume.listNames(join(chatsDir, parent));
    const target = join(parent, folderNameForChat(title, chatId, names, current));
    if (target !== located.rel) {
      if (await this.volume.exists(join(chatsDir, target))) {
        throw new Error('cannot rename chat folder: a folder with that name already exists');
      }
      await this.volume.renameDir(join(chatsDir, located.rel), join(chatsDir, target));
    }
    await this.writeTranscript(target, conversation);
  }

  async getChatSearchExperience(chatId: string): Promise<SearchExperience | null> {
    return (await this.readOptional(chatId))?.frontmatter.searchExperience ?? null;
  }

  async setChatSearchExperience(chatId: string, value: string | null): Promise<void> {
    await this.update(chatId, ({ frontmatter }) => {
      const kept = value === 'expert' || value === 'research' ? readSearchExperience(value) : null;
      if (kept) frontmatter.searchExperience = kept;
      else delete frontmatter.searchExperience;
    });
  }

  async getChatSearchEnabled(chatId: string): Promise<boolean> {
    return (await this.readOptional(chatId))?.frontmatter.searchEnabled !== false;
  }

  async setChatSearchEnabled(chatId: string, enabled: boolean): Promise<void> {
    await this.update(chatId, ({ frontmatter }) => {
      if (enabled) delete frontmatter.searchEnabled;
      else frontmatter.searchEnabled = false;
    });
  }

  async setChatCategoryPath(
    chatId: string,
    path: string[] | null,
    options?: CategoryPathOptions,
  ): Promise<void> {
    const located = await this.locate(chatId);
    const { frontmatter } = located.conversation;
    const normalised = normalizeCategoryPath(path);
    delete frontmatter.categoryPath;
    delete frontmatter.categoryPathManual;
    delete frontmatter.categoryAutoAtUserTurns;
    if (normalised.length > 0) frontmatter.categoryPath = normalised;
    const turns = options?.categoryAutoAtUserTurns;
    if (options?.manual === true) frontmatter.categoryPathManual = true;
    else if (typeof turns === 'number' && turns > 0) frontmatter.categoryAutoAtUserTurns = turns;

    const chatsDir = await this.chatsDir();
    const categoryRel = normalised.map(titleSlug).join('/');
    const target = join(categoryRel, baseOf(located.rel));
    if (target !== located.rel) {
      if (await this.volume.exists(join(chatsDir, target))) {
        throw new Error('target conversation folder already exists');
      }
      if (categoryRel !== '') await this.volume.mkdir(join(chatsDir, categoryRel));
      await this.volume.renameDir(join(chatsDir, located.rel), join(chatsDir, target));
      await this.pruneEmptyAncestors(parentOf(located.rel));
    }
    await this.writeTranscript(target, located.conversation);
  }

  /** Removes emptied category folders upwards from `rel`, never the chats folder itself. */
  private async pruneEmptyAncestors(rel: string): Promise<void> {
    const chatsDir = await this.chatsDir();
    for (let at = rel; at !== ''; at = parentOf(at)) {
      if (!(await this.volume.removeDirIfEmpty(join(chatsDir, at)))) return;
    }
  }

  async setChatScheduleHub(chatId: string, hub: boolean): Promise<void> {
    await this.update(chatId, ({ frontmatter }) => {
      if (hub) frontmatter.scheduleHub = true;
      else delete frontmatter.scheduleHub;
    });
  }

  async getConversationScheduledState(chatId: string): Promise<ScheduledState> {
    const rel = await this.findFolderBasename(chatId);
    const text =
      rel === null ? null : await this.volume.readUtf8(await this.chatPath(rel, SCHEDULED_FILE));
    return readScheduledState(text, this.now());
  }

  async setConversationScheduledState(chatId: string, state: ScheduledState): Promise<void> {
    const rel = await this.findFolderBasename(chatId);
    if (rel === null) throw new Error('chat not found');
    await this.volume.writeUtf8(
      await this.chatPath(rel, SCHEDULED_FILE),
      serializeScheduledState(state),
    );
  }

  /** Writes a chat brought over from elsewhere under its own id and times (no scheduled state). */
  async importChatWithFixedId(chat: ImportedChat): Promise<void> {
    checkChatId(chat.chatId);
    const chatsDir = await this.chatsDir();
    await this.volume.mkdir(chatsDir);
    await this.ensureConversationsReadme();
    const names = await this.volume.listNames(chatsDir);
    const rel = folderNameForChat(chat.title, chat.chatId, names, null);
    await this.volume.mkdir(join(chatsDir, rel));
    await this.writeTranscript(rel, {
      frontmatter: {
        chatId: chat.chatId,
        title: chat.title,
        createdAt: formatIsoTimestampMs(chat.createdAt),
        updatedAt: formatIsoTimestampMs(chat.updatedAt),
      },
      messages: chat.messages.map(toChatMessage),
    });
  }
}

/** The list entry of a transcript, or null when it does not parse or carries no id or time. */
export function summaryFromTranscript(text: string): ChatSummary | null {
  const parsed = tryParse(text);
  if (!parsed || parsed.frontmatter.chatId === '') return null;
  const { frontmatter, messages } = parsed;
  let updatedAt: number;
  try {
    updatedAt = parseIsoTimestampMs(frontmatter.updatedAt);
  } catch {
    return null;
  }
  let newest: ChatMessage | undefined;
  for (const message of messages) {
    if (!newest || message.timestamp >= newest.timestamp) newest = message;
  }
  return toChatSummary({
    id: frontmatter.chatId,
    title: frontmatter.title,
    updatedAt,
    preview: newest ? previewOf(newest.content) : '',
    expiresAt: null,
    categoryPath: frontmatter.categoryPath,
    categoryPathManual: frontmatter.categoryPathManual,
    categoryAutoAtUserTurns: frontmatter.categoryAutoAtUserTurns,
    scheduleHub: frontmatter.scheduleHub,
  });
}
