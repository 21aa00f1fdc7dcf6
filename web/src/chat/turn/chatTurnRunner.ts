// The send pipeline of the chat state: `sendUserMessage`, the first-in-first-out queue that a
// run works off one turn at a time, and the rules for errors that escape a turn. One turn's
// steps (from the stored user message to the stored reply) are listed in `steps/runTurn.ts`.
// Everything the turn reaches outside itself (store, trust step, model request, task model,
// tools, screen) comes in through `TurnEnvironment`, so the whole pipeline runs in tests
// against a scripted engine and a fake clock.
import { continueReplyPrompt } from '@/locales/i18n';
import { withAssistantMeta } from '../reply/assistantMeta';
import type { ChatMessage } from './chatStore';
import { userMessageBody } from './modelMessages';
import {
  errorReply,
  finalizeAssistantMessage,
  hasUsablePartialText,
  isContinuePrompt,
  markTruncated,
} from './replyRepair';
import { failedReplyOf } from './failedReply';
import { ReplyWriteError } from './replyWriter';
import { RunState } from './runState';
import { createStatusLine, type StatusLine } from './statusLine';
import { persistDraft } from './steps/openChat';
import { runTurn } from './steps/runTurn';
import { stashSendForSignIn } from './steps/signInGate';
import { cutChars, endRun, isAbortError, messageOf, type Turn, type TurnEnd } from './steps/turn';
import type {
  PendingAttachment,
  PendingSkill,
  QueueEntryView,
  QueuedUserMessage,
  SendOptions,
  TurnEnvironment,
} from './turnTypes';

export type * from './turnTypes';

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
  if (first === 'quorvel') return { question: words.slice(2).join(' ') };
  return null;
}

export class ChatTurnRunner {
  private queue: QueuedUserMessage[] = [];
  private sending = false;
  private controller: AbortController | null = null;
  /** The turn the user stopped (its controller), whose kept text is marked as stopped. */
  private stoppedByUser: AbortController | null = null;
  private readonly state: RunState;
  private status: StatusLine | null = null;

  constructor(private readonly env: TurnEnvironment) {
    this.state = new RunState(env);
  }

  get isSending(): boolean {
    return this.sending;
  }

  get streaming(): { chatId: string | null; assistantMessageId: string | null } {
    return {
      chatId: this.state.streamingChatId,
      assistantMessageId: this.state.streamingAssistantId,
    };
  }

  /** The streamed chat's messages as the running turn sees them (switching back shows them). */
  keptMessages(chatId: string): ChatMessage[] | null {
    const { liveMessages, streamingChatId } = this.state;
    return chatId === streamingChatId && liveMessages ? [...liveMessages] : null;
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
    this.stoppedByUser = this.controller;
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
    if (help && screen.openHelp && help.question === '') {
      screen.openHelp('quick', '');
      return true;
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
      stashSendForSignIn(env, text, options, skill, attachments, null);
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
    const target = options.targetChatId ?? null;
    return this.run(this.entryFrom(text, options, skill, attachments, skipSearch, target));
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

  private async run(first: QueuedUserMessage): Promise<boolean> {
    const { env } = this;
    this.controller?.abort();
    this.sending = true;
    this.state.streamedText = '';
    this.state.persistChain = Promise.resolve();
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
    const { env, state } = this;
    env.screen.dropPendingUpdates();
    const streamedChat = state.streamingChatId;
    await this.finalizeCurrent();
    // The list last read the chat with its reply still blank ("No messages yet"); a stopped or
    // failed reply has its final text only now.
    if (streamedChat) await env.screen.reloadSummaries().catch(() => undefined);
    const active = env.screen.activeChatId();
    state.streamedText = '';
    state.liveMessages = null;
    this.sending = false;
    this.controller = null;
    state.streamingChatId = null;
    state.streamingAssistantId = null;
    env.screen.publishStreaming(null, null);
    if (active && !env.screen.isDraft(active)) {
      try {
        env.screen.showMessages(active, await env.store.getMessages(active), true);
      } catch (error) {
        env.log?.('reload after run failed', error);
      }
    }
    env.screen.publishSending(false);
    this.status?.dispose();
    this.status = null;
    env.screen.publishStatus(null);
    state.progress.clear();
    this.publishQueue();
  }

  private async finalizeCurrent(): Promise<void> {
    const { state } = this;
    try {
      await finalizeAssistantMessage(this.env.store, {
        chatId: state.streamingChatId,
        assistantMessageId: state.streamingAssistantId,
        streamedContent: state.streamedText,
        afterPersistChain: state.persistChain,
        locale: this.env.locale(),
      });
    } catch (error) {
      this.env.log?.('finalizing the reply failed', error);
    }
  }

  /** One turn, with the rules for errors that escape it. */
  private async turnWithEscapes(entry: QueuedUserMessage): Promise<TurnEnd> {
    const { env, state } = this;
    const turn = this.startTurn(entry);
    try {
      const outcome = await runTurn(turn);
      await this.finalizeCurrent();
      return outcome;
    } catch (error) {
      const givenBack = this.returnUnsent(turn.userStored || entry.skipAddUser ? [] : [entry]);
      const chatId = state.streamingChatId;
      const placeholder = state.streamingAssistantId;
      // A reply that failed its checks (an agent team's synthesis, say) is withdrawn here too;
      // time limits are decided inside the request step and do not reach this point.
      const failed = failedReplyOf(error, {
        confidential: false,
        streamed: state.streamedText,
        t: env.t,
        locale: env.locale(),
      });
      if (chatId && placeholder) {
        await state.persistChain.catch(() => undefined);
        const stored = await state.storedContent(chatId, placeholder);
        // The streamed text is never older than the stored one: prefer it.
        const keep = hasUsablePartialText(state.streamedText)
          ? state.streamedText
          : hasUsablePartialText(stored)
            ? stored
            : null;
        let content: string;
        if (error instanceof ReplyWriteError) {
          // The reply was whole (with its records); only storing it failed: one more try,
          // never a cut mark.
          content = error.text;
        } else if (failed) {
          content = failed.content;
        } else if (isAbortError(error)) {
          content =
            keep === null
              ? errorReply(env.t('alert.sendCancelledBody'))
              : this.stoppedByUser === turn.controller
                ? withAssistantMeta(keep, { stoppedByUser: true })
                : keep;
        } else {
          content = keep ? markTruncated(keep) : errorReply(cutChars(messageOf(error), 500));
        }
        await env.store.updateMessageContent(chatId, placeholder, content).catch(() => undefined);
      }
      if (!isAbortError(error)) {
        env.log?.(failed?.diagnostic ?? 'sendUserMessage failed', error);
        env.screen.alert(env.t('alert.sendFailedTitle'), failed?.alertBody ?? messageOf(error));
      }
      await this.finalizeCurrent();
      // A send given back did not take: the composer keeps it.
      return endRun(!givenBack, true);
    }
  }

  /**
   * The texts of `unsent` and of the queue (which the failure ends) go back to the composer:
   * none of them reached the store.
   */
  private returnUnsent(unsent: QueuedUserMessage[]): boolean {
    const entries = [...unsent, ...this.queue.filter((queued) => !queued.skipAddUser)];
    if (entries.length === 0) return false;
    const text = entries
      .map((e) => e.text)
      .filter((t) => t !== '')
      .join('\n\n');
    this.env.screen.returnUnsent(
      text,
      entries.flatMap((e) => e.pendingAttachments),
    );
    return unsent.length > 0;
  }

  /** A fresh turn context for `entry`: its status line and abort controller. */
  private startTurn(entry: QueuedUserMessage): Turn {
    const { env, state } = this;
    this.status?.dispose();
    const status = createStatusLine(
      (text) => env.screen.publishStatus(text),
      () => env.now(),
      env.timers,
    );
    this.status = status;
    const controller = new AbortController();
    this.controller = controller;
    state.streamedText = '';
    state.streamingAssistantId = null;
    state.progress.clear();
    return {
      env,
      entry,
      run: state,
      status,
      controller,
      route: null,
      confidential: false,
      chatId: '',
      placeholderId: '',
      write: () => Promise.resolve(),
      writerChain: () => Promise.resolve(),
      model: null,
      history: [],
      messages: [],
      plan: null,
      team: null,
      modelSideTools: false,
      researchActive: false,
      preSendHits: [],
      searchPauseMs: 0,
      imageEditSources: [],
      requestFailed: false,
      userStored: false,
      engineVerification: null,
    };
  }

  /**
   * The active chat, stored first when it is still a draft (files attached to it need its
   * folder); null when storing failed (already reported).
   */
  async ensureStoredChat(): Promise<string | null> {
    const screen = this.env.screen;
    const chatId = screen.activeChatId() ?? screen.openDraft();
    if (!screen.isDraft(chatId)) return chatId;
    return persistDraft(this.env, chatId, {
      newChatTargetCategoryPath: screen.newChatTargetCategoryPath(),
    });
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
