// When the message list follows its newest content.
import type { ChatMessage } from '@/store/chatStore';

/** Within this distance from the bottom the list counts as pinned. */
export const PIN_DISTANCE_PX = 80;

export function isPinnedDistance(distanceFromBottom: number): boolean {
  return distanceFromBottom <= PIN_DISTANCE_PX;
}

export function newestUserMessageId(messages: readonly ChatMessage[]): string | null {
  for (let index = messages.length - 1; index >= 0; index -= 1)
    if (messages[index]!.role === 'user') return messages[index]!.id;
  return null;
}
