// Thread quality: how many replies of each chat fell into a repetition loop on a model prone to
// them (kept in local storage, read by the model penalties and the banner), the banner's
// per-chat dismissal (memory only), and the banner's two actions: regenerate the latest looped
// reply, and move the conversation to a fresh chat with a summary.
import { readAssistantMeta } from '../reply/assistantMeta';
import type { SamplingOptions } from '@/channel';
import { isErrorReply } from '../reply/storedReply';
import { sortChatMessages, type ChatMessage } from './chatStore';
import type { SendOptions, TaskModelRequest } from './chatTurnRunner';
import { userMessageBody } from './modelMessages';
import { isRepetitionStop } from './replyRepair';

export const SUMMARY_MAX_TOKENS = 1024;
export const SUMMARY_TIMEOUT_MS = 120_000;
/** The penalties of a conversation summary on a model prone to repetition loops. */
export const SUMMARY_PENALTIES: SamplingOptions = { frequencyPenalty: 0.85, presencePenalty: 0.15 };
const SUMMARY_ENTRY_MAX = 2500;
const SUMMARY_ENTRIES = 32;
const FAILURE_TEXT_MAX = 480;

export { THREAD_QUALITY_STORAGE_KEY, ThreadQualityState } from './threadQualityState';

/** The latest reply of the list that ended in a repetition loop. */
export function lastRepetitionReply(messages: readonly ChatMessage[]): ChatMessage | null {
  const sorted = sortChatMessages(messages);
  for (let i = sorted.length - 1; i >= 0; i -= 1) {
    const message = sorted[i]!;
    if (message.role === 'assistant' && isRepetitionStop(message.content)) return message;
  }
  return null;
}

function messageBody(message: ChatMessage): string {
  if (message.role === 'user') return userMessageBody(message.content).trim();
  return readAssistantMeta(message.content).body.trim();
}

function speaker(role: string): string {
  if (role === 'user') return 'User';
  if (role === 'assistant') return 'Assistant';
  return role;
}

/** The one user message that asks for a summary of the conversation. */
export function threadSummaryPrompt(
  messages: readonly ChatMessage[],
  title: string | null,
): string {
  const entries: string[] = [];
  for (const message of sortChatMessages(messages)) {
    const body = messageBody(message);
    if (body === '' || (message.role === 'assistant' && isErrorReply(message.content))) continue;
    const chars = [...body];
    const cut =
      chars.length > SUMMARY_ENTRY_MAX ? `${chars.slice(0, SUMMARY_ENTRY_MAX).join('')}…` : body;
    entries.push(`### ${speaker(message.role)}\n${cut}`);
  }
  const transcript = entries.slice(-SUMMARY_ENTRIES).join('\n\n');
  const lines = [
    'Summarize this conversation for continuing in a fresh thread.',
    '',
    'Rules:',
    '- Capture goals, decisions, constraints, and open questions.',
    '- Use concise bullet points; omit repetitive model glitches and filler.',
    '- Do not invent facts that are not in the transcript.',
    '- Plain text only (no code fences).',
  ];
  if (title) lines.push('', `Original chat title: ${title}`);
  if (transcript === '') lines.push('', '(Transcript empty — summarize from the title only.)');
  else lines.push('', 'Transcript:', '', transcript);
  return lines.join('\n');
}

/** The first message of the continued chat. */
export function continuedThreadMessage(title: string | null, summary: string): string {
  const opening = title
    ? `Continue our conversation from **${title}**. Here is a summary of what we covered:`
    : 'Continue our conversation. Here is a summary of what we covered:';
  return `${opening}\n\n${summary}\n\nPlease pick up from here — do not repeat the summary verbatim.`;
}

/** What the summarize-and-continue action needs from the chat provider. */
export interface ThreadSummaryContext {
  activeChatId(): string | null;
  isSending(): boolean;
  degradedCount(chatId: string): number;
  /** The chat model (chosen, else the first listed), or null. */
  chatModel(): string | null;
  isGemma4Model(model: string): boolean;
  /** False when the chat's route cannot be reached (the local server is gone). */
  transportAvailable(): boolean;
  showLocalInferenceUnavailable(): void;
  messages(chatId: string): Promise<ChatMessage[]>;
  chatTitle(chatId: string): string | null;
  taskModel(input: TaskModelRequest): Promise<string>;
  publishStatus(text: string | null): void;
  /** Opens a new draft, stores it and selects it; its id, or null when storing failed. */
  createStoredChat(): Promise<string | null>;
  renameChat(chatId: string, title: string): Promise<boolean>;
  resetDegradedCount(chatId: string): void;
  sendUserMessage(text: string, options: SendOptions): Promise<boolean>;
  t(key: string): string;
  alert(title: string, body?: string): void;
}

/** Moves a degraded conversation to a fresh chat that starts from a summary of it. */
export async function summarizeAndContinueThread(ctx: ThreadSummaryContext): Promise<void> {
  const chatId = ctx.activeChatId();
  if (!chatId || ctx.isSending() || ctx.degradedCount(chatId) < 2) return;
  const model = ctx.chatModel();
  if (model && !ctx.isGemma4Model(model)) return;
  if (!ctx.transportAvailable()) {
    ctx.showLocalInferenceUnavailable();
    return;
  }
  if (!model) {
    ctx.alert(ctx.t('threadQuality.noModelTitle'), ctx.t('threadQuality.noModelBody'));
    return;
  }
  const title = ctx.chatTitle(chatId)?.trim() || null;
  const failed = (error?: unknown) =>
    ctx.alert(
      ctx.t('threadQuality.summarizeFailedTitle'),
      error === undefined
        ? ctx.t('threadQuality.summarizeFailedBody')
        : [...(error instanceof Error ? error.message : String(error))]
            .slice(0, FAILURE_TEXT_MAX)
            .join(''),
    );
  let summary: string;
  ctx.publishStatus(ctx.t('status.summarizingThread'));
  try {
    summary = (
      await ctx.taskModel({
        model,
        conversationId: `thread-summary:${chatId}`,
        user: threadSummaryPrompt(await ctx.messages(chatId), title),
        timeoutMs: SUMMARY_TIMEOUT_MS,
        maxTokens: SUMMARY_MAX_TOKENS,
        sampling: SUMMARY_PENALTIES,
      })
    ).trim();
  } catch (error) {
    ctx.publishStatus(null);
    failed(error);
    return;
  }
  ctx.publishStatus(null);
  if (summary === '') {
    failed();
    return;
  }
  try {
    const fresh = await ctx.createStoredChat();
    if (!fresh) return;
    await ctx.renameChat(fresh, title ? `${title} (continued)` : 'Continued conversation');
    ctx.resetDegradedCount(fresh);
    await ctx.sendUserMessage(continuedThreadMessage(title, summary), {
      targetChatId: fresh,
      assistantContinuedFrom: { chatId, title: title ?? '' },
    });
  } catch (error) {
    failed(error);
  }
}
