// Where a new message goes between stored ones. The store itself is `@/store/chatStore`.
import { sortChatMessages } from '@/store/chatRecords';
import type { ChatMessage } from '@/store/chatStore';

export type { ChatMessage, ChatStore, ChatSummary } from '@/store/chatStore';
export { sortChatMessages };

/** A timestamp for a message placed right after `messageId`. */
export function timestampAfterMessage(
  messages: readonly ChatMessage[],
  messageId: string,
  now: number,
): number {
  const sorted = sortChatMessages(messages);
  const index = sorted.findIndex((m) => m.id === messageId);
  if (index < 0) return now;
  const current = sorted[index]!.timestamp;
  const next = sorted[index + 1];
  if (!next) return Math.max(current + 1, now);
  const mid = Math.floor((current + next.timestamp) / 2);
  if (mid > current && mid < next.timestamp) return mid;
  const used = new Set(messages.map((m) => m.timestamp));
  for (let t = Math.ceil(next.timestamp) - 1; t > current; t -= 1) {
    if (!used.has(t)) return t;
  }
  return (current + next.timestamp) / 2;
}
