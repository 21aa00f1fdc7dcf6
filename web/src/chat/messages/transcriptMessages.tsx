// The drawn messages of the open chat, the send queue's editor and a running turn's progress
// chips: a script of its own that the message list loads once the first screen has been drawn,
// or at once for a chat that has messages to show or a turn to report (the first screen is a new chat).
import { useMemo } from 'react';
import type { ChatMessage } from '@/store/chatStore';
import { userMessageBody } from '../turn/modelMessages';
import { usableAnswerText } from '../reply/storedReply';
import type { MessageActions } from './messageActions';
import { WindowedMessages } from './WindowedMessages';

export { QueueEditor } from './QueueEditor';
export { TurnProgressChips } from '../progress/TurnProgressChips';

// Read once per stored message object: a streamed frame replaces only the reply that grows.
const userBodies = new WeakMap<ChatMessage, string>();
const usableReplies = new WeakMap<ChatMessage, boolean>();

function userBodyOf(message: ChatMessage): string {
  let body = userBodies.get(message);
  if (body === undefined) {
    body = userMessageBody(message.content);
    userBodies.set(message, body);
  }
  return body;
}

function isUsableReply(message: ChatMessage): boolean {
  let usable = usableReplies.get(message);
  if (usable === undefined) {
    usable = usableAnswerText(message.content) !== null;
    usableReplies.set(message, usable);
  }
  return usable;
}

/**
 * The user text before each message, and the newest reply that may show follow-ups. A reply
 * still streaming is that reply (it has none yet, and the older ones stay hidden), so its
 * growing text is not read again on every frame.
 */
function transcriptFacts(messages: readonly ChatMessage[], liveId: string | null) {
  const previousUser: (string | null)[] = [];
  let lastUser: string | null = null;
  for (const message of messages) {
    previousUser.push(lastUser);
    if (message.role === 'user') lastUser = userBodyOf(message);
  }
  let followUpId: string | null = null;
  for (let index = messages.length - 1; index >= 0; index -= 1) {
    const message = messages[index]!;
    if (message.role !== 'assistant') continue;
    if (message.content === '') continue;
    if (message.id === liveId || isUsableReply(message)) followUpId = message.id;
    break;
  }
  return { previousUser, followUpId };
}

export interface TranscriptMessagesProps {
  messages: readonly ChatMessage[];
  /** The reply now streaming in the open chat. */
  liveId: string | null;
  actions: MessageActions;
  now: number;
  /** The element that scrolls the list. */
  scroller: HTMLElement | null;
}

export function TranscriptMessages({
  messages,
  liveId,
  actions,
  now,
  scroller,
}: TranscriptMessagesProps) {
  const facts = useMemo(() => transcriptFacts(messages, liveId), [messages, liveId]);
  return (
    <WindowedMessages
      scroller={scroller}
      messages={messages}
      previousUser={facts.previousUser}
      followUpId={facts.followUpId}
      liveId={liveId}
      actions={actions}
      now={now}
    />
  );
}
