// The send pipeline of the chat state: `sendUserMessage`, the first-in-first-out queue that a
// run works off one turn at a time, one turn's steps from the stored user message to the
// stored reply, and the failure rules. Everything the turn reaches outside itself (store,
// trust step, model request, task model, tools, screen) comes in through `TurnEnvironment`,
// so the whole pipeline runs in tests against a scripted engine and a fake clock.
import { isUnauthorizedError } from '@/auth/session';
import type { PendingSkill } from '@/skills/skillDraftForm';
import { formatSkillPrompt } from '@/skills/skillPrompt';
import type { TurnAttachment } from '../turnContext';
import { describeRequestFailure } from '@/gateway/requestFailure';
import { continueReplyPrompt, type AppLocale, type TranslationParams } from '@/locales/i18n';
import { withAssistantMeta, withSourceCatalog, type AgentTeamDetailMeta } from '../assistantMeta';
import {
  guardBlockMessage,
  guardBlockMetadata,
  guardBlockTitle,
  guardLogLine,
} from '../guard/contentGuard';
import type { JsonValue } from '../kivEnvelope';
import type { KivPhase, ModelMessage, SamplingOptions } from '../kivChatRequest';
import { KivStreamEmptyError } from '../kivStreamReaders';
import { assistantAnswerText, isErrorReply } from '../storedReply';
import {
  sortChatMessages,
  timestampAfterMessage,
  type ChatMessage,
  type ChatStore,
} from './chatStore';
import {
  cleanTitleAnswer,
  fallbackFollowUps,
  fallbackTitle,
  followUpPrompt,
  isTrivialUserText,
  needsTitle,
  parseFollowUpAnswer,
  questionsFromReply,
  TITLE_SYSTEM_PROMPT,
  titleUserPrompt,
} from './chatTitle';
import {
  historyToApiMessages,
  userMessageBody,
  userMessageContent,
  type UserMetaAttachment,
} from './modelMessages';
import {
  canContinueReply,
  classifyTruncation,
  errorReply,
  finalizeAssistantMessage,
  hasUsablePartialText,
  isContinuePrompt,
  isRepetitionStop,
  markTimedOut,
  markTruncated,
} from './replyRepair';
import { createReplyWriter } from './replyWriter';
import { createStatusLine, type StatusLine } from './statusLine';
import {
  isChatStreamTimeoutError,
  runWithIdleTimeout,
  streamTimeoutErrorText,
  streamTimeoutHintText,
  type WatchdogTimers,
} from './streamWatchdog';
import {
  default_tool_choice,
  MainModelToolPreviewEditMessageError,
  run_tool_loop,
  type FunctionTool,
  type StreamRound,
  type ToolExecuteContext,
} from '@/search/toolLoop';
import {
  append_web_sources,
  formatClientCalendarHint,
  injectMainModelSearchToolsGuidance,
  merge_into_last_user_message,
  type ChatMessage as ToolChatMessage,
} from '@/search/webToolGuidance';
import type { SearchHit } from '@/search/searchHits';

export type PendingAttachment = TurnAttachment;
export type { PendingSkill };

/** What the turn's context step gives back: the messages with the context merged in. */
export interface TurnContextOutcome {
  messages: ModelMessage[];
  /** The user declined sending the pictures: the send ends. */
  cancelled: boolean;
}

export interface SendOptions {
  attachments?: PendingAttachment[];
  skill?: PendingSkill | null;
  targetChatId?: string;
  skipAddUser?: boolean;
  insertAssistantAfterMessageId?: string;
  assistantContinuedFrom?: { chatId: string; title: string };
  agentTeams?: boolean;
  skipSearch?: boolean;
}

export interface QueuedUserMessage {
  id: string;
  text: string;
  targetChatId: string | null;
  newChatTargetCategoryPath: string[] | null;
  skipAddUser: boolean;
  insertAssistantAfterMessageId: string | null;
  pendingSkill: PendingSkill | null;
  pendingAttachments: PendingAttachment[];
  assistantContinuedFrom: { chatId: string; title: string } | null;
  agentTeams: boolean | null;
  skipSearch: boolean;
}

export interface QueueEntryView {
  id: string;
  text: string;
}

export interface ModelRequest {
  model: string;
  engineId: string | null;
  messages: ModelMessage[];
  conversationId: string;
  tools?: JsonValue[];
  toolChoice?: string;
  researchActive: boolean;
  degradedCount: number;
  signal: AbortSignal;
  onPhase(phase: KivPhase): void;
  onStatus(text: string): void;
  onDelta(text: string): void;
}

export interface TaskModelRequest {
  model: string;
  conversationId: string;
  system?: string;
  user: string;
  timeoutMs: number;
  maxTokens?: number;
  /** Sampling penalties (a conversation summary on a model prone to repetition loops). */
  sampling?: SamplingOptions;
  signal?: AbortSignal;
}

export type TrustStepResult = { ok: true } | { ok: false; message: string };

export interface TurnRoute {
  confidential: boolean;
  engineId: string | null;
}

export interface SearchPlan {
  /** The model may call the web tools itself. */
  modelSideTools: boolean;
  researchActive: boolean;
  /** The conversation's research focus, put in front of the user's text when researching. */
  researchPrompt?: string;
  /** The turn's tools (web tools first, then MCP tools); empty for a plain request. */
  tools: FunctionTool[];
  /** The execution context of the turn's tool calls (fresh counters and hits). */
  executeContext(signal: AbortSignal, onStatus: (text: string) => void): ToolExecuteContext;
  /** The tool loop's round limit; its default when absent. */
  maxRounds?: number;
  /** What the model is told about the conversation's connectors; merged when not empty. */
  connectorsNote?: string;
  /** Asks the gateway whether a research reply with web tools may run: null when it may, else
   *  the refusal's alert (the send ends with its body as the reply). */
  admitResearch?(signal: AbortSignal): Promise<{ title: string; body: string } | null>;
  /** The search step run before the request when the model does not get the web tools. */
  preSendSearch?(signal: AbortSignal, onStatus: (text: string) => void): Promise<PreSendOutcome>;
}

/** What an agent team turn gives back to the send. */
export type TeamTurnOutcome =
  /** The synthesised reply with the merged sources and the team's detail. */
  | { kind: 'reply'; text: string; hits: SearchHit[]; detail: AgentTeamDetailMeta }
  /** The plan or every worker failed: the send goes on as a normal reply. */
  | { kind: 'fallback' }
  /** A quota or admission refusal: the alert was shown, the send ends with `body`. */
  | { kind: 'refused'; body: string };

export interface TeamTurnInput {
  chatId: string;
  /** The conversation as stored, up to and with the current user message. */
  history: ChatMessage[];
  /** The prepared model messages (context merged in). */
  messages: ModelMessage[];
  userText: string;
  model: string;
  engineId: string;
  signal: AbortSignal;
  onStatus(text: string): void;
  onDelta(text: string, hits: SearchHit[]): void;
}

/** Runs one send as an agent team. */
export type TeamTurn = (input: TeamTurnInput) => Promise<TeamTurnOutcome>;

export interface PreSendOutcome {
  /** The search context merged into the last user message ('' when the step found nothing). */
  injected: string;
  hits: SearchHit[];
  alert?: { title: string; body: string };
  /** The user chose to edit the message: the send goes back into the composer. */
  takeBack?: boolean;
}

export interface SignInStash {
  text: string;
  chatId: string | null;
  isDraft: boolean;
  newChatTargetCategoryPath: string[] | null;
  pendingSkill: PendingSkill | null;
  pendingAttachments: PendingAttachment[];
  autoSend: boolean;
  skipAddUser: boolean;
  assistantMessageId: string | null;
  savedAt: number;
}

/** What the chat state and screen provide to the turn. */
export interface TurnScreen {
  activeChatId(): string | null;
  isDraft(chatId: string): boolean;
  /** Opens a new draft, makes it active and returns its id. */
  openDraft(): string;
  draftSettings(chatId: string): {
    searchExperience?: 'expert' | 'research';
    searchEnabled?: boolean;
  };
  /** The draft is being created in the store (moved out of the drafts). */
  beginCreatingDraft(chatId: string): void;
  /** Creation finished: `storedId` is the store's id, or null when creation failed. */
  finishCreatingDraft(draftId: string, storedId: string | null): void;
  newChatTargetCategoryPath(): string[] | null;
  pendingAttachments(): PendingAttachment[];
  pendingSkill(): PendingSkill | null;
  clearPendingSkill(): void;
  clearPendingAttachments(): void;
  clearComposer(): void;
  restoreComposer(text: string, attachments: PendingAttachment[]): void;
  /** Waits for attachment ingestion still in progress. */
  attachmentsSettled(): Promise<void>;
  /** The chat's messages as they should be shown now; `urgent` skips frame coalescing. */
  showMessages(chatId: string, messages: ChatMessage[], urgent: boolean): void;
  dropPendingUpdates(): void;
  reloadSummaries(): Promise<void>;
  alert(title: string, body?: string): void;
  publishSending(sending: boolean): void;
  publishQueue(queue: QueueEntryView[]): void;
  publishStatus(text: string | null): void;
  publishStreaming(chatId: string | null, assistantMessageId: string | null): void;
  openHelp?(mode: 'quick' | 'ask', question: string): void;
  transportUnavailable?(text: string, options: SendOptions): void;
  openSignIn?(body: string): void;
}

export interface TurnEnvironment {
  store: ChatStore;
  screen: TurnScreen;
  locale(): AppLocale;
  t(key: string, params?: TranslationParams): string;
  now(): number;
  timers: WatchdogTimers;
  randomId(): string;
  /** The route of a send, or null when no route is available. */
  route(): TurnRoute | null;
  models(): string[];
  chosenModel(): string | null;
  apiBaseLabel(): string;
  gatewayHost(): string;
  hasAccessToken(): boolean;
  needsSignIn(): boolean;
  stashForSignIn?(stash: SignInStash): void;
  refreshSession(): Promise<boolean>;
  signOut?(): void;
  isEngineTrustReady(engineId: string): boolean;
  ensureEngineTrustForSend(
    engineId: string,
    options: { onRetryStatus: (text: string) => void },
  ): Promise<TrustStepResult>;
  request(input: ModelRequest): Promise<StreamRound>;
  taskModel?(input: TaskModelRequest): Promise<string>;
  /** The model chosen for model tasks such as titles; the chat model when absent or null. */
  taskModelId?(): string | null;
  /** Runs after a completed reply and its title (automatic filing into a folder). */
  afterReply?(chatId: string, signal: AbortSignal): Promise<void>;
  idleLimitMs(): number;
  searchPlan?(
    chatId: string,
    entry: QueuedUserMessage,
    options: { agentTeamActive: boolean },
  ): Promise<SearchPlan>;
  /** The agent team of a send on the confidential route, or null when it runs as one reply. */
  agentTeam?(chatId: string, entry: QueuedUserMessage): TeamTurn | null;
  /** Shared folder context, the skill block and attachments merged into the messages. */
  applyContext?(input: {
    messages: ModelMessage[];
    chatId: string;
    userText: string;
    skill: PendingSkill | null;
    attachments: PendingAttachment[];
    onStatus: (text: string) => void;
  }): Promise<TurnContextOutcome>;
  /** A message carrying this skill was added to a chat (the usage event). */
  skillSent?(skill: PendingSkill): void;
  degradedCount?(chatId: string): number;
  recordDegradedReply?(chatId: string): void;
  isGemma4Model?(model: string): boolean;
  log?(message: string, detail?: unknown): void;
}

type TurnEnd = { end: true; result: boolean; clearQueue: boolean } | { end: false };

const CONTINUE_NEXT: TurnEnd = { end: false };
const TITLE_TIMEOUT_MS = 45_000;

function endRun(result: boolean, clearQueue: boolean): TurnEnd {
  return { end: true, result, clearQueue };
}

function abortError(): Error {
  const error = new Error('Aborted');
  error.name = 'AbortError';
  return error;
}

function isAbortError(error: unknown): boolean {
  return (
    typeof error === 'object' &&
    error !== null &&
    (error as { name?: unknown }).name === 'AbortError'
  );
}

/** Context reaches the model only through the last user message. */
function mergeIntoLastUserMessage(messages: ModelMessage[], text: string): ModelMessage[] {
  return merge_into_last_user_message(messages as ToolChatMessage[], text) as ModelMessage[];
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

function cutChars(text: string, max: number): string {
  const chars = [...text];
  return chars.length > max ? chars.slice(0, max).join('') : text;
}

function meaningful(text: string): boolean {
  return hasUsablePartialText(text);
}

function randomQueueId(env: TurnEnvironment): string {
  try {
    return env.randomId();
  } catch {
    const suffix = Math.random().toString(36).slice(2, 10).padEnd(8, '0');
    return `q-${env.now()}-${suffix}`;
  }
}

/** A help command of the composer ("/", "/help …", "/? …", "/quorvel help …"), or null. */
export function parseSlashHelp(text: string): { question: string } | null {
  const trimmed = text.trim();
  if (!trimmed.startsWith('/')) return null;
  const words = trimmed
    .slice(1)
    .trim()
    .split(/\s+/)
    .filter((w) => w !== '');
  if (words.length === 0) return { question: '' };
  const first = words[0]!.toLowerCase();
  if (first === 'help' || first === '?') return { question: words.slice(1).join(' ') };
  if (first === 'quorvel' && words.length >= 2) {
    const second = words[1]!.toLowerCase();
    return { question: words.slice(second === 'help' ? 2 : 2).join(' ') };
  }
  if (first === 'quorvel') return { question: '' };
  return null;
}

export class ChatTurnRunner {
  private queue: QueuedUserMessage[] = [];
  private sending = false;
  private controller: AbortController | null = null;
  private streamedText = '';
  private persistChain: Promise<unknown> = Promise.resolve();
  private streamingChatId: string | null = null;
  private streamingAssistantId: string | null = null;
  private liveMessages: ChatMessage[] | null = null;
  private status: StatusLine | null = null;

  constructor(private readonly env: TurnEnvironment) {}

  get isSending(): boolean {
    return this.sending;
  }

  get streaming(): { chatId: string | null; assistantMessageId: string | null } {
    return { chatId: this.streamingChatId, assistantMessageId: this.streamingAssistantId };
  }

  /** The streamed chat's messages as the running turn sees them (switching back shows them). */
  keptMessages(chatId: string): ChatMessage[] | null {
    return chatId === this.streamingChatId && this.liveMessages ? [...this.liveMessages] : null;
  }

  queuedMessages(): QueueEntryView[] {
    return this.queue.map(({ id, text }) => ({ id, text }));
  }

  updateQueuedUserMessage(id: string, text: string): void {
    const index = this.queue.findIndex((entry) => entry.id === id);
    if (index < 0) return;
    if (text.trim() === '') this.queue.splice(index, 1);
    else this.queue[index] = { ...this.queue[index]!, text: text.trim() };
    this.publishQueue();
  }

  removeQueuedUserMessage(id: string): void {
    this.queue = this.queue.filter((entry) => entry.id !== id);
    this.publishQueue();
  }

  moveQueuedUserMessage(id: string, direction: 'up' | 'down'): void {
    const index = this.queue.findIndex((entry) => entry.id === id);
    const other = direction === 'up' ? index - 1 : index + 1;
    if (index < 0 || other < 0 || other >= this.queue.length) return;
    [this.queue[index], this.queue[other]] = [this.queue[other]!, this.queue[index]!];
    this.publishQueue();
  }

  stopGeneration(): void {
    this.queue = [];
    this.publishQueue();
    this.env.screen.dropPendingUpdates();
    this.controller?.abort();
    this.env.screen.publishSending(false);
    this.status?.clear();
    this.env.screen.publishStatus(null);
  }

  private publishQueue(): void {
    this.env.screen.publishQueue(this.queuedMessages());
  }

  async sendUserMessage(rawText: string, options: SendOptions = {}): Promise<boolean> {
    const { env } = this;
    const screen = env.screen;
    const text = rawText.trim();
    const attachments = options.attachments ?? screen.pendingAttachments();
    if (text === '' && attachments.length === 0) return false;

    const help = parseSlashHelp(text);
    if (help && screen.openHelp) {
      if (help.question === '') {
        screen.openHelp('quick', '');
        return true;
      }
    }
    const route = env.route();
    if (!route) {
      screen.transportUnavailable?.(text, options);
      return false;
    }
    if (help && screen.openHelp) {
      screen.openHelp('ask', help.question);
      return true;
    }
    const skill = options.skill !== undefined ? options.skill : screen.pendingSkill();
    if (route.confidential && env.needsSignIn()) {
      this.stashForSignIn(text, options, skill, attachments, null);
      return false;
    }
    if (options.skill === undefined) screen.clearPendingSkill();
    if (options.attachments === undefined) screen.clearPendingAttachments();
    await screen.attachmentsSettled();
    screen.clearComposer();

    const skipSearch = options.skipSearch ?? isContinuePrompt(text);
    if (this.sending) {
      const target = options.targetChatId ?? screen.activeChatId() ?? screen.openDraft();
      this.queue.push(this.entryFrom(text, options, skill, attachments, skipSearch, target));
      this.publishQueue();
      return true;
    }
    const first = this.entryFrom(
      text,
      options,
      skill,
      attachments,
      skipSearch,
      options.targetChatId ?? null,
    );
    return this.run(first);
  }

  private entryFrom(
    text: string,
    options: SendOptions,
    skill: PendingSkill | null,
    attachments: PendingAttachment[],
    skipSearch: boolean,
    target: string | null,
  ): QueuedUserMessage {
    return {
      id: randomQueueId(this.env),
      text,
      targetChatId: target,
      newChatTargetCategoryPath: this.env.screen.newChatTargetCategoryPath(),
      skipAddUser: options.skipAddUser ?? false,
      insertAssistantAfterMessageId: options.insertAssistantAfterMessageId ?? null,
      pendingSkill: skill,
      pendingAttachments: attachments,
      assistantContinuedFrom: options.assistantContinuedFrom ?? null,
      agentTeams: options.agentTeams ?? null,
      skipSearch,
    };
  }

  private stashForSignIn(
    text: string,
    options: Pick<SendOptions, 'targetChatId' | 'skipAddUser'>,
    skill: PendingSkill | null,
    attachments: PendingAttachment[],
    assistantMessageId: string | null,
  ): void {
    const { env } = this;
    const chatId = options.targetChatId ?? env.screen.activeChatId();
    env.stashForSignIn?.({
      text,
      chatId,
      isDraft: chatId ? env.screen.isDraft(chatId) : true,
      newChatTargetCategoryPath: env.screen.newChatTargetCategoryPath(),
      pendingSkill: skill,
      pendingAttachments: attachments,
      autoSend: true,
      skipAddUser: options.skipAddUser ?? false,
      assistantMessageId,
      savedAt: env.now(),
    });
    env.screen.openSignIn?.(env.t('alert.confidentialSignInRequiredBody'));
  }

  private async run(first: QueuedUserMessage): Promise<boolean> {
    const { env } = this;
    this.controller?.abort();
    this.sending = true;
    this.streamedText = '';
    this.persistChain = Promise.resolve();
    env.screen.publishSending(true);
    let result = true;
    let entry: QueuedUserMessage | undefined = first;
    try {
      while (entry) {
        const outcome = await this.turnWithEscapes(entry);
        if (outcome.end) {
          result = outcome.result;
          if (outcome.clearQueue) this.queue = [];
          break;
        }
        entry = this.queue.shift();
        this.publishQueue();
      }
    } finally {
      await this.endRun();
    }
    return result;
  }

  private async endRun(): Promise<void> {
    const { env } = this;
    env.screen.dropPendingUpdates();
    await this.finalizeCurrent();
    const active = env.screen.activeChatId();
    this.streamedText = '';
    this.liveMessages = null;
    const streamedChat = this.streamingChatId;
    this.sending = false;
    this.controller = null;
    this.streamingChatId = null;
    this.streamingAssistantId = null;
    env.screen.publishStreaming(null, null);
    if (active && !env.screen.isDraft(active)) {
      try {
        env.screen.showMessages(active, await env.store.getMessages(active), true);
      } catch (error) {
        env.log?.('reload after run failed', error);
      }
    } else if (streamedChat && active === streamedChat) {
      // nothing to reload for a draft
    }
    env.screen.publishSending(false);
    this.status?.dispose();
    this.status = null;
    env.screen.publishStatus(null);
    this.publishQueue();
  }

  private async finalizeCurrent(): Promise<void> {
    try {
      await finalizeAssistantMessage(this.env.store, {
        chatId: this.streamingChatId,
        assistantMessageId: this.streamingAssistantId,
        streamedContent: this.streamedText,
        afterPersistChain: this.persistChain,
        locale: this.env.locale(),
      });
    } catch (error) {
      this.env.log?.('finalizing the reply failed', error);
    }
  }

  /** One turn, with the rules for errors that escape it. */
  private async turnWithEscapes(entry: QueuedUserMessage): Promise<TurnEnd> {
    const { env } = this;
    try {
      const outcome = await this.turn(entry);
      await this.finalizeCurrent();
      return outcome;
    } catch (error) {
      const chatId = this.streamingChatId;
      const placeholder = this.streamingAssistantId;
      if (chatId && placeholder) {
        await this.persistChain.catch(() => undefined);
        const stored = await this.storedContent(chatId, placeholder);
        // The streamed text is never older than the stored one: prefer it.
        const keep = meaningful(this.streamedText)
          ? this.streamedText
          : meaningful(stored)
            ? stored
            : null;
        let content: string;
        if (isAbortError(error)) {
          content = keep ?? errorReply(env.t('alert.sendCancelledBody'));
        } else {
          content = keep ? markTruncated(keep) : errorReply(cutChars(messageOf(error), 500));
        }
        await env.store.updateMessageContent(chatId, placeholder, content).catch(() => undefined);
      }
      if (!isAbortError(error)) {
        env.log?.('sendUserMessage failed', error);
        env.screen.alert(env.t('alert.sendFailedTitle'), messageOf(error));
      }
      await this.finalizeCurrent();
      return endRun(true, true);
    }
  }

  private async storedContent(chatId: string, messageId: string): Promise<string> {
    try {
      const messages = await this.env.store.getMessages(chatId);
      return messages.find((m) => m.id === messageId)?.content ?? '';
    } catch {
      return '';
    }
  }

  private showLive(chatId: string, urgent: boolean): void {
    if (!this.liveMessages) return;
    this.env.screen.showMessages(chatId, [...this.liveMessages], urgent);
  }

  private setLiveContent(messageId: string, content: string): void {
    if (!this.liveMessages) return;
    this.liveMessages = this.liveMessages.map((m) => (m.id === messageId ? { ...m, content } : m));
  }

  private async refresh(chatId: string): Promise<void> {
    const messages = await this.env.store.getMessages(chatId);
    if (chatId === this.streamingChatId) this.liveMessages = messages;
    this.env.screen.showMessages(chatId, messages, true);
  }

  /**
   * The active chat, stored first when it is still a draft (files attached to it need its
   * folder); null when storing failed (already reported).
   */
  async ensureStoredChat(): Promise<string | null> {
    const screen = this.env.screen;
    const chatId = screen.activeChatId() ?? screen.openDraft();
    if (!screen.isDraft(chatId)) return chatId;
    return this.persistDraft(chatId, {
      newChatTargetCategoryPath: screen.newChatTargetCategoryPath(),
    });
  }

  private async persistDraft(
    chatId: string,
    entry: Pick<QueuedUserMessage, 'newChatTargetCategoryPath'>,
  ): Promise<string | null> {
    const { env } = this;
    const screen = env.screen;
    const settings = screen.draftSettings(chatId);
    screen.beginCreatingDraft(chatId);
    try {
      const summary = await env.store.createChat(chatId);
      const path = entry.newChatTargetCategoryPath ?? [];
      if (path.length > 0) await env.store.setChatCategoryPath(summary.id, path, { manual: true });
      if (settings.searchExperience)
        await env.store.setChatSearchExperience(summary.id, settings.searchExperience);
      if (settings.searchEnabled === false) await env.store.setChatSearchEnabled(summary.id, false);
      screen.finishCreatingDraft(chatId, summary.id);
      return summary.id;
    } catch (error) {
      screen.finishCreatingDraft(chatId, null);
      env.screen.alert(
        env.t('alert.newChatNotSavedTitle'),
        `${env.t('alert.newChatNotSavedBody')} ${messageOf(error)}`,
      );
      return null;
    }
  }

  private async turn(entry: QueuedUserMessage): Promise<TurnEnd> {
    const { env } = this;
    const screen = env.screen;
    this.status?.dispose();
    const status = createStatusLine(
      (text) => screen.publishStatus(text),
      () => env.now(),
      env.timers,
    );
    this.status = status;
    const controller = new AbortController();
    this.controller = controller;
    this.streamedText = '';
    this.streamingAssistantId = null;

    // Sign-in may have become necessary while the queue waited.
    const route = env.route();
    const confidential = !!route?.confidential && !!route.engineId;
    if (route?.confidential && env.needsSignIn()) {
      this.stashForSignIn(
        entry.text,
        { targetChatId: entry.targetChatId ?? undefined },
        entry.pendingSkill,
        entry.pendingAttachments,
        null,
      );
      return endRun(false, true);
    }

    let chatId = entry.targetChatId ?? screen.activeChatId() ?? screen.openDraft();
    if (!chatId) return endRun(true, true);
    if (screen.isDraft(chatId)) {
      const stored = await this.persistDraft(chatId, entry);
      if (!stored) return endRun(true, false);
      chatId = stored;
    }
    this.streamingChatId = chatId;
    this.liveMessages = await env.store.getMessages(chatId);

    if (!entry.skipAddUser) {
      const attachmentMeta: UserMetaAttachment[] = entry.pendingAttachments.map((a) => ({
        fileId: a.fileId,
        fileName: a.fileName,
      }));
      await env.store.addMessage(chatId, {
        role: 'user',
        content: userMessageContent(entry.text, { attachments: attachmentMeta }),
        timestamp: env.now(),
      });
      this.liveMessages = await env.store.getMessages(chatId);
      if (screen.activeChatId() === chatId) this.showLive(chatId, true);
      if (entry.pendingSkill) env.skillSent?.(entry.pendingSkill);
    }

    const before = this.liveMessages ?? [];
    const timestamp = entry.insertAssistantAfterMessageId
      ? timestampAfterMessage(before, entry.insertAssistantAfterMessageId, env.now())
      : env.now();
    const placeholder = await env.store.addMessage(chatId, {
      role: 'assistant',
      content: '',
      timestamp,
    });
    this.streamingAssistantId = placeholder.id;
    screen.publishStreaming(chatId, placeholder.id);
    this.liveMessages = sortChatMessages([
      ...before.filter((m) => m.id !== placeholder.id),
      placeholder,
    ]);
    this.showLive(chatId, true);
    void screen.reloadSummaries().catch(() => undefined);
    await new Promise<void>((resolve) => env.timers.setTimeout(resolve, 0));

    const writer = createReplyWriter(
      (text) => env.store.updateMessageContent(chatId, placeholder.id, text),
      () => env.now(),
    );
    const write = (text: string, forced: boolean): Promise<void> => {
      const pending = writer.write(text, forced);
      this.persistChain = writer.chain;
      return pending;
    };

    // Trust before anything is sealed to the engine.
    if (confidential) {
      const engineId = route!.engineId!;
      if (!env.isEngineTrustReady(engineId)) status.show(env.t('confidential.verifying'));
      const trust = await env.ensureEngineTrustForSend(engineId, {
        onRetryStatus: (t) => status.show(t),
      });
      if (!trust.ok) {
        await write(errorReply(trust.message), true);
        await this.refresh(chatId);
        return endRun(false, true);
      }
    }

    let model = env.chosenModel() ?? env.models()[0] ?? null;
    const placeholderIndex = this.liveMessages.findIndex((m) => m.id === placeholder.id);
    const history = this.liveMessages.slice(0, placeholderIndex < 0 ? undefined : placeholderIndex);
    let messages = historyToApiMessages(history);

    // Null when the user declined to send the pictures (the send ends).
    const addContext = async (from: ModelMessage[]): Promise<ModelMessage[] | null> => {
      if (!env.applyContext)
        return entry.pendingSkill
          ? mergeIntoLastUserMessage(from, formatSkillPrompt(entry.pendingSkill))
          : from;
      const context = await env.applyContext({
        messages: from,
        chatId,
        userText: entry.text,
        skill: entry.pendingSkill,
        attachments: entry.pendingAttachments,
        onStatus: (text) => status.show(text),
      });
      if (!context.cancelled) return context.messages;
      await write(errorReply(env.t('alert.sendCancelledBody')), true);
      screen.alert(env.t('alert.sendCancelledTitle'));
      screen.restoreComposer('', entry.pendingAttachments);
      await this.refresh(chatId);
      return null;
    };
    let contextApplied = false;

    const team = confidential && model ? (env.agentTeam?.(chatId, entry) ?? null) : null;
    const plan: SearchPlan | null =
      !entry.skipSearch && env.searchPlan
        ? await env.searchPlan(chatId, entry, { agentTeamActive: team !== null })
        : null;
    const modelSideTools = !!plan?.modelSideTools && !!model;
    const researchActive = !!plan?.researchActive;

    if (!model) {
      await write(
        errorReply(
          `No models at ${env.apiBaseLabel()}. Ensure the chat API is running and GET /api/tags returns models.`,
        ),
        true,
      );
      await this.refresh(chatId);
      return CONTINUE_NEXT;
    }

    if (team) {
      const withContext = await addContext(messages);
      if (!withContext) return endRun(true, false);
      messages = withContext;
      contextApplied = true;
      // The vision decision may have switched the chat model.
      model = env.chosenModel() ?? model;
      const outcome = await this.teamTurn(team, {
        chatId,
        history,
        messages,
        userText: entry.text,
        model,
        engineId: route!.engineId!,
        signal: controller.signal,
        placeholderId: placeholder.id,
        write,
        status,
      });
      if (outcome === 'fallback') {
        status.show(env.t('status.sendingToModel', { model }));
      } else {
        if (outcome === 'reply')
          await this.storeReply({
            chatId,
            placeholderId: placeholder.id,
            write,
            entry,
            model,
            status,
          });
        await writer.chain.catch(() => undefined);
        await this.refresh(chatId);
        await this.refreshTitle(chatId, model);
        await screen
          .reloadSummaries()
          .catch((error: unknown) => env.log?.('chat list reload failed', error));
        return CONTINUE_NEXT;
      }
    }

    const tools: FunctionTool[] = plan?.tools ?? [];
    const today = new Date(env.now());
    // The research focus sits right above the user's text, under every other context block.
    if (plan?.researchPrompt) messages = mergeIntoLastUserMessage(messages, plan.researchPrompt);
    if (modelSideTools) {
      messages = injectMainModelSearchToolsGuidance(messages as ToolChatMessage[], {
        research: researchActive,
        now: today,
      }) as ModelMessage[];
      status.show(env.t('status.mainModelToolsReady'));
    } else {
      messages = mergeIntoLastUserMessage(messages, formatClientCalendarHint(today));
    }
    if (plan?.connectorsNote) messages = mergeIntoLastUserMessage(messages, plan.connectorsNote);
    const preSendHits: SearchHit[] = [];
    if (!modelSideTools && plan?.preSendSearch) {
      try {
        const found = await plan.preSendSearch(controller.signal, (text) => status.show(text));
        if (found.takeBack) {
          status.clear();
          await this.takeBackSend(chatId, placeholder.id, entry);
          return endRun(false, true);
        }
        if (found.injected) messages = mergeIntoLastUserMessage(messages, found.injected);
        preSendHits.push(...found.hits);
        if (found.alert) screen.alert(found.alert.title, found.alert.body);
      } catch (error) {
        // A stop lands on the request below; a failed search leaves the send as it was.
        if (!controller.signal.aborted) env.log?.('pre-send search failed', error);
      }
    }
    // The folder's shared context, the skill and the attached documents go in front of the
    // search context, in that order from the top (a team's turn gets them before it plans).
    if (!contextApplied) {
      const withContext = await addContext(messages);
      if (!withContext) return endRun(true, false);
      messages = withContext;
      model = env.chosenModel() ?? model;
    }

    if (modelSideTools && plan?.admitResearch) {
      // A stop lands on the request below; an admission that cannot be asked lets it run.
      const refusal = await plan.admitResearch(controller.signal).catch((error: unknown) => {
        if (!controller.signal.aborted) env.log?.('research admission failed', error);
        return null;
      });
      if (refusal) {
        screen.alert(refusal.title, refusal.body);
        await write(errorReply(refusal.body), true);
        await writer.chain.catch(() => undefined);
        await this.refresh(chatId);
        return CONTINUE_NEXT;
      }
    }

    status.show(
      confidential
        ? env.t('status.confidentialInference', { engineId: route!.engineId! })
        : env.t('status.sendingToModel', { model }),
    );

    // The turn's tool calls share one context; its collected hits (else the pre-send search's)
    // are the reply's sources, carried as its source catalog while it streams and when stored.
    const executeCtx =
      tools.length > 0
        ? plan!.executeContext(controller.signal, (text) => status.show(text))
        : null;
    const hits: SearchHit[] = executeCtx ? executeCtx.collectedHits : preSendHits;
    let rawStreamed = '';
    const onDelta = (text: string) => {
      rawStreamed = text;
      const display = hits.length > 0 ? withSourceCatalog(text, hits) : text;
      this.streamedText = display;
      this.setLiveContent(placeholder.id, display);
      if (screen.activeChatId() === chatId) this.showLive(chatId, false);
      void write(display, false);
    };
    const conversationId = chatId;
    const degradedCount = env.degradedCount?.(chatId) ?? 0;

    let finalText = '';
    let requestFailed = false;
    try {
      const answer = await runWithIdleTimeout(
        async (handle) => {
          const once = (roundMessages: ModelMessage[], toolChoice: string | undefined) =>
            env.request({
              model,
              engineId: route?.engineId ?? null,
              messages: roundMessages,
              conversationId,
              tools: tools.length > 0 ? (tools as unknown as JsonValue[]) : undefined,
              toolChoice,
              researchActive,
              degradedCount,
              signal: controller.signal,
              onPhase: (phase) => {
                handle.bump();
                if (phase === 'encrypting') status.show(env.t('status.confidentialEncrypting'));
                else if (phase === 'reverifying_epoch')
                  status.show(env.t('status.confidentialReverifyingEpoch'));
                else status.show(env.t('status.inference.thinking'));
              },
              onStatus: (text) => {
                handle.bump();
                status.show(text);
              },
              onDelta: (text) => {
                handle.bump();
                onDelta(text);
              },
            });
          if (tools.length === 0) {
            const single = await once(messages, undefined);
            return { text: single.text, hits: preSendHits };
          }
          const result = await run_tool_loop({
            messages: messages as ToolChatMessage[],
            tools,
            tool_choice: default_tool_choice(tools),
            streamOnce: (roundMessages, toolChoice) =>
              once(roundMessages as ModelMessage[], toolChoice),
            signal: controller.signal,
            maxRounds: plan!.maxRounds,
            executeCtx: executeCtx!,
          });
          return { text: result.text, hits: result.hits };
        },
        env.idleLimitMs(),
        controller,
        env.timers,
      );
      if (controller.signal.aborted) throw abortError();
      finalText = answer.text;
      if (answer.hits.length > 0) {
        const withSources = append_web_sources(rawStreamed.trim() || finalText, {
          hits: answer.hits,
        });
        onDelta(withSources);
      } else if (this.streamedText.trim() === '' && finalText.trim() !== '') {
        onDelta(finalText);
      }
    } catch (error) {
      const handled = await this.requestFailed(error, {
        chatId,
        placeholderId: placeholder.id,
        write,
        controller,
        entry,
        confidential,
      });
      if (handled.end) return handled;
      requestFailed = true;
    }

    if (!requestFailed) {
      await this.storeReply({ chatId, placeholderId: placeholder.id, write, entry, model, status });
    }

    // End of the turn's model step: messages, title, list.
    await writer.chain.catch(() => undefined);
    await this.refresh(chatId);
    await this.refreshTitle(chatId, model);
    if (!requestFailed && !controller.signal.aborted && env.afterReply) {
      // Filing the chat asks the task model; the user can go on writing meanwhile, and the
      // list is read again once it is done.
      void env
        .afterReply(chatId, controller.signal)
        .then(() => screen.reloadSummaries())
        .catch((error: unknown) => env.log?.('after-reply step failed', error));
    }
    await screen
      .reloadSummaries()
      .catch((error: unknown) => env.log?.('chat list reload failed', error));
    return CONTINUE_NEXT;
  }

  /** One send run as an agent team; 'fallback' when it goes on as a normal reply. */
  private async teamTurn(
    team: TeamTurn,
    input: Omit<TeamTurnInput, 'onStatus' | 'onDelta'> & {
      placeholderId: string;
      write: (text: string, forced: boolean) => Promise<void>;
      status: StatusLine;
    },
  ): Promise<'reply' | 'refused' | 'fallback'> {
    const { env } = this;
    const { chatId, placeholderId, write, status } = input;
    const show = (content: string) => {
      this.streamedText = content;
      this.setLiveContent(placeholderId, content);
      if (env.screen.activeChatId() === chatId) this.showLive(chatId, false);
      void write(content, false);
    };
    const outcome = await team({
      chatId,
      history: input.history,
      messages: input.messages,
      userText: input.userText,
      model: input.model,
      engineId: input.engineId,
      signal: input.signal,
      onStatus: (text) => status.show(text),
      onDelta: (text, hits) => show(withSourceCatalog(text, hits)),
    });
    if (input.signal.aborted) throw abortError();
    if (outcome.kind === 'fallback') {
      this.streamedText = '';
      return 'fallback';
    }
    if (outcome.kind === 'refused') {
      const content = errorReply(cutChars(outcome.body, 480));
      this.streamedText = content;
      await write(content, true);
      return 'refused';
    }
    const reply = withAssistantMeta(withSourceCatalog(outcome.text, outcome.hits), {
      agentTeamDetail: outcome.detail,
    });
    this.streamedText = reply;
    this.setLiveContent(placeholderId, reply);
    return 'reply';
  }

  private async storeReply(input: {
    chatId: string;
    placeholderId: string;
    write: (text: string, forced: boolean) => Promise<void>;
    entry: QueuedUserMessage;
    model: string;
    status: StatusLine;
  }): Promise<void> {
    const { env } = this;
    const { chatId, placeholderId, write, entry, model, status } = input;
    let reply = this.streamedText.trim();
    if (reply === '') reply = (await this.storedContent(chatId, placeholderId)).trim();
    if (reply === '') {
      await write(errorReply(env.t('chat.error.emptyReply')), true);
      return;
    }
    await write(reply, true);
    if (isRepetitionStop(reply) && env.isGemma4Model?.(model)) env.recordDegradedReply?.(chatId);
    if (canContinueReply(reply)) {
      reply = markTruncated(reply, withAssistantMeta, classifyTruncation(reply) ?? 'length');
      this.streamedText = reply;
      await write(reply, true);
    }
    if (isErrorReply(reply)) return;
    if (!isTrivialUserText(entry.text) && env.taskModel) {
      status.show(env.t('status.suggestFollowUps'));
      const questions = await this.followUps(chatId, model, entry.text, assistantAnswerText(reply));
      if (questions.length > 0) {
        reply = withAssistantMeta(reply, { followUpQuestions: questions });
        this.streamedText = reply;
        await write(reply, true);
      }
    }
    if (entry.assistantContinuedFrom) {
      reply = withAssistantMeta(reply, {
        continuedFromChatId: entry.assistantContinuedFrom.chatId,
        continuedFromTitle: entry.assistantContinuedFrom.title,
      });
      this.streamedText = reply;
      await write(reply, true);
    }
    status.clear();
  }

  private async followUps(
    chatId: string,
    model: string,
    userText: string,
    body: string,
  ): Promise<string[]> {
    const { env } = this;
    try {
      const answer = await env.taskModel!({
        model,
        conversationId: `task-followups:${chatId}`,
        user: followUpPrompt(userText, body),
        timeoutMs: TITLE_TIMEOUT_MS,
      });
      const parsed = parseFollowUpAnswer(answer);
      if (parsed.length > 0) return parsed;
    } catch (error) {
      env.log?.('follow-up questions failed', error);
    }
    const fromReply = questionsFromReply(body);
    return fromReply.length > 0 ? fromReply : fallbackFollowUps(userText);
  }

  private async refreshTitle(chatId: string, model: string | null): Promise<void> {
    const { env } = this;
    try {
      const summaries = await env.store.listSummaries();
      const summary = summaries.find((s) => s.id === chatId);
      const messages = await env.store.getMessages(chatId);
      if (!summary || !needsTitle(summary.title, messages)) return;
      let title = fallbackTitle(messages);
      const titleModel = env.taskModelId?.() ?? model;
      if (titleModel && env.taskModel) {
        try {
          const answer = cleanTitleAnswer(
            await env.taskModel({
              model: titleModel,
              conversationId: `task-title:${chatId}`,
              system: TITLE_SYSTEM_PROMPT,
              user: titleUserPrompt(messages),
              timeoutMs: TITLE_TIMEOUT_MS,
            }),
          );
          if (answer !== '') title = answer;
        } catch (error) {
          env.log?.('title request failed', error);
        }
      }
      if (title !== summary.title)
        await env.store.touchChatMeta(chatId, [...title].slice(0, 72).join(''));
    } catch (error) {
      env.log?.('title refresh failed', error);
    }
  }

  /** The failure rules of the model request; `{end: false}` means the turn goes on. */
  private async requestFailed(
    error: unknown,
    input: {
      chatId: string;
      placeholderId: string;
      write: (text: string, forced: boolean) => Promise<void>;
      controller: AbortController;
      entry: QueuedUserMessage;
      confidential: boolean;
    },
  ): Promise<TurnEnd> {
    const { env } = this;
    const { chatId, placeholderId, write, entry } = input;
    const streamed = this.streamedText;
    const message = messageOf(error);

    if (error instanceof MainModelToolPreviewEditMessageError) {
      await this.takeBackSend(chatId, placeholderId, entry);
      return endRun(false, true);
    }
    if (error instanceof Error && error.name === 'CryptoBridgeUnavailableError') {
      await write(errorReply(env.t('chat.error.cryptoBridgeUnavailable')), true);
      env.screen.alert(
        env.t('alert.confidentialCryptoTitle'),
        env.t('alert.confidentialCryptoBody'),
      );
      return endRun(true, false);
    }
    const guardTexts = { userText: entry.text, assistantText: streamed };
    const blockText = guardBlockMessage(error, guardTexts);
    if (blockText !== null) {
      // A content-guard block (or an unconfigured guard) is the reply; the queue stays.
      const title = guardBlockTitle(error, guardTexts);
      env.log?.(`${title ?? 'Content guard'}: ${guardLogLine(blockText)}`);
      const meta = guardBlockMetadata(error, guardTexts);
      const content = meta ? withAssistantMeta(blockText, { guardBlock: meta }) : blockText;
      this.streamedText = content;
      this.setLiveContent(placeholderId, content);
      await write(content, true);
      return meta?.phase === 'stream' ? CONTINUE_NEXT : endRun(true, false);
    }
    if (isAbortError(error) && !isChatStreamTimeoutError(error)) {
      if (!meaningful(streamed)) await write(errorReply(env.t('alert.sendCancelledBody')), true);
      throw error;
    }
    if (isChatStreamTimeoutError(error)) {
      input.controller.abort();
      if (meaningful(streamed)) {
        const content = markTimedOut(streamed, withAssistantMeta, env.locale());
        this.streamedText = content;
        await write(content, true);
        env.screen.alert(env.t('alert.chatTimedOutTitle'), env.t('alert.chatTimedOutPartialBody'));
      } else {
        env.screen.alert(
          streamTimeoutErrorText(error.timeoutMs, env.locale()),
          streamTimeoutHintText(error.timeoutMs, env.locale()),
        );
        await write(errorReply(streamTimeoutErrorText(error.timeoutMs, env.locale())), true);
      }
      return CONTINUE_NEXT;
    }
    if (error instanceof KivStreamEmptyError) {
      env.screen.alert(env.t('alert.chatRequestFailedTitle'), message);
      await write(errorReply(message), true);
      return CONTINUE_NEXT;
    }
    if (isUnauthorizedError(error)) {
      const refreshed = await env.refreshSession().catch(() => false);
      if (refreshed) {
        const text = env.t('chat.error.sessionRetry');
        env.screen.alert(env.t('alert.chatRequestFailedTitle'), text);
        await write(errorReply(text), true);
        return CONTINUE_NEXT;
      }
      env.signOut?.();
      if (env.screen.openSignIn) {
        await write(errorReply(message), true);
        this.stashForSignIn(
          entry.text,
          { targetChatId: chatId, skipAddUser: true },
          entry.pendingSkill,
          entry.pendingAttachments,
          placeholderId,
        );
        return endRun(false, true);
      }
      env.screen.alert(env.t('alert.signInRequiredTitle'), message);
      await write(errorReply(message), true);
      return CONTINUE_NEXT;
    }
    const parts = [
      describeRequestFailure('Chat request', error),
      `gateway=${env.gatewayHost()}`,
      `confidential=${input.confidential ? 'yes' : 'no'}`,
      `bearerToken=${env.hasAccessToken() ? 'yes' : 'no'}`,
    ];
    const text = parts.join(' ');
    env.log?.(text, error);
    env.screen.alert(env.t('alert.chatRequestFailedTitle'), cutChars(text, 480));
    if (meaningful(streamed)) {
      const content = markTruncated(streamed);
      this.streamedText = content;
      await write(content, true);
    } else {
      await write(errorReply(cutChars(text, 500)), true);
    }
    return CONTINUE_NEXT;
  }

  /** The search preview's "edit": the send is taken back into the composer. */
  private async takeBackSend(
    chatId: string,
    placeholderId: string,
    entry: QueuedUserMessage,
  ): Promise<void> {
    const { env } = this;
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
    this.streamingAssistantId = null;
    env.screen.restoreComposer(entry.text, entry.pendingAttachments);
    await this.refresh(chatId);
  }

  /** The continue prompt of the page's language. */
  continuePrompt(): string {
    return continueReplyPrompt(this.env.locale());
  }

  /** The body of a stored user message, without its meta comment. */
  static userBody(content: string): string {
    return userMessageBody(content);
  }
}
