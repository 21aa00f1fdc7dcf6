// The actions on a finished reply: regenerate, continue, remove one reply or a whole round.
// The ones that produce a new reply go through `sendUserMessage` with the options that place
// the reply after the right message.
import {
  sortChatMessages,
  timestampAfterMessage,
  type ChatMessage,
  type ChatStore,
} from './chatStore';
import { userMessageBody } from './modelMessages';
import { canContinueReply } from './replyRepair';
import type { SendOptions } from './chatTurnRunner';

export interface ReplyActionContext {
  store: ChatStore;
  activeChatId(): string | null;
  isSending(): boolean;
  streamingChatId(): string | null;
  /** The messages shown for the active chat. */
  shownMessages(): ChatMessage[];
  setShownMessages(chatId: string, messages: ChatMessage[]): void;
  reloadSummaries(): Promise<void>;
  refresh(chatId: string): Promise<void>;
  sendUserMessage(text: string, options: SendOptions): Promise<boolean>;
  continuePrompt(): string;
  now(): number;
  t(key: string): string;
  alert(title: string, body?: string): void;
}

function nearestUserBefore(sorted: ChatMessage[], index: number): number {
  for (let i = index - 1; i >= 0; i -= 1) if (sorted[i]!.role === 'user') return i;
  return -1;
}

export async function regenerateAssistantMessage(
  ctx: ReplyActionContext,
  assistantId: string,
): Promise<void> {
  const chatId = ctx.activeChatId();
  if (!chatId || ctx.isSending()) return;
  const sorted = sortChatMessages(await ctx.store.getMessages(chatId));
  const index = sorted.findIndex((m) => m.id === assistantId);
  if (index < 0 || sorted[index]!.role !== 'assistant') return;
  const promptIndex = nearestUserBefore(sorted, index);
  if (promptIndex < 0) return;
  const prompt = sorted[promptIndex]!;
  const body = userMessageBody(prompt.content).trim();
  if (body === '') return;
  await ctx.store.deleteMessageRange(chatId, assistantId, assistantId);
  await ctx.refresh(chatId);
  await ctx.sendUserMessage(body, {
    skipAddUser: true,
    insertAssistantAfterMessageId: prompt.id,
    targetChatId: chatId,
  });
}

export async function continueAssistantMessage(
  ctx: ReplyActionContext,
  assistantId: string,
): Promise<void> {
  const chatId = ctx.activeChatId();
  if (!chatId || ctx.isSending()) return;
  const messages = await ctx.store.getMessages(chatId);
  const reply = messages.find((m) => m.id === assistantId);
  if (!reply || reply.role !== 'assistant' || !canContinueReply(reply.content)) return;
  const prompt = ctx.continuePrompt();
  const added = await ctx.store.addMessage(chatId, {
    role: 'user',
    content: prompt,
    timestamp: timestampAfterMessage(messages, assistantId, ctx.now()),
  });
  await ctx.refresh(chatId);
  await ctx.sendUserMessage(prompt, {
    targetChatId: chatId,
    skipAddUser: true,
    insertAssistantAfterMessageId: added.id,
    skipSearch: true,
  });
}

class RemovalError extends Error {}

async function removeRange(
  ctx: ReplyActionContext,
  chatId: string,
  messageId: string,
  wholeRound: boolean,
): Promise<void> {
  if (ctx.streamingChatId() === chatId) throw new RemovalError(ctx.t('chat.error.generatingReply'));
  const onScreen = ctx.activeChatId() === chatId;
  const list = sortChatMessages(
    onScreen ? ctx.shownMessages() : await ctx.store.getMessages(chatId),
  );
  const lower = messageId.toLowerCase();
  let last = list.findIndex((m) => m.id === messageId);
  if (last < 0) last = list.findIndex((m) => m.id.toLowerCase() === lower);
  if (last < 0 || list[last]!.role !== 'assistant')
    throw new RemovalError(ctx.t('chat.error.assistantNotFound'));
  let first = last;
  if (wholeRound) {
    const user = nearestUserBefore(list, last);
    if (user >= 0) first = user;
  }
  if (!(first >= 0 && first <= last && last < list.length))
    throw new RemovalError('invalid delete range');
  if (onScreen) ctx.setShownMessages(chatId, [...list.slice(0, first), ...list.slice(last + 1)]);
  try {
    await ctx.store.deleteMessageRange(chatId, list[first]!.id, list[last]!.id);
  } catch (error) {
    if (onScreen) ctx.setShownMessages(chatId, list);
    throw error;
  }
  await ctx.reloadSummaries().catch(() => undefined);
}

async function removeWithAlert(
  ctx: ReplyActionContext,
  chatId: string,
  messageId: string,
  wholeRound: boolean,
  titleKey: string,
): Promise<void> {
  if (chatId.trim() === '') return;
  try {
    await removeRange(ctx, chatId, messageId, wholeRound);
  } catch (error) {
    ctx.alert(ctx.t(titleKey), error instanceof Error ? error.message : String(error));
  }
}

export function removeAssistantMessage(
  ctx: ReplyActionContext,
  chatId: string,
  messageId: string,
): Promise<void> {
  return removeWithAlert(ctx, chatId, messageId, false, 'alert.couldNotRemoveResponseTitle');
}

export function removeConversationRound(
  ctx: ReplyActionContext,
  chatId: string,
  messageId: string,
): Promise<void> {
  return removeWithAlert(ctx, chatId, messageId, true, 'alert.couldNotRemoveRoundTitle');
}
