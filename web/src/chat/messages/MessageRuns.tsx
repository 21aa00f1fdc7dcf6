// The messages of the list in runs of a fixed size. A streamed frame changes one message (the
// last); a run whose messages and facts did not change is skipped whole, so a long chat costs
// a few comparisons per run instead of one element per message.
import { memo } from 'react';
import { sameEntries } from '@/kit/sameEntries';
import type { ChatMessage } from '@/store/chatStore';
import type { MessageActions } from './messageActions';
import { MessageItem } from './MessageItem';

export const RUN_LENGTH = 25;

export interface MessageRunsProps {
  messages: readonly ChatMessage[];
  /** The user text before each message. */
  previousUser: readonly (string | null)[];
  /** The newest reply that may show follow-up questions. */
  followUpId: string | null;
  /** The reply now streaming in the open chat. */
  liveId: string | null;
  actions: MessageActions;
  now: number;
}

interface RunProps extends MessageRunsProps {
  start: number;
}

function runHolds(messages: readonly ChatMessage[], start: number, id: string | null): boolean {
  if (id === null) return false;
  const end = Math.min(messages.length, start + RUN_LENGTH);
  for (let index = start; index < end; index += 1) if (messages[index]!.id === id) return true;
  return false;
}

/** The same run, and the same live reply and follow-up reply as far as this run shows them. */
function sameRun(before: RunProps, after: RunProps): boolean {
  const { start } = after;
  const end = start + RUN_LENGTH;
  return (
    before.start === start &&
    before.actions === after.actions &&
    before.now === after.now &&
    Math.min(before.messages.length, end) === Math.min(after.messages.length, end) &&
    sameEntries(before.messages, after.messages, start, end) &&
    sameEntries(before.previousUser, after.previousUser, start, end) &&
    (before.liveId === after.liveId ||
      (!runHolds(before.messages, start, before.liveId) &&
        !runHolds(after.messages, start, after.liveId))) &&
    (before.followUpId === after.followUpId ||
      (!runHolds(before.messages, start, before.followUpId) &&
        !runHolds(after.messages, start, after.followUpId)))
  );
}

const MessageRun = memo(function MessageRun(props: RunProps) {
  const { messages, start } = props;
  return (
    <>
      {messages.slice(start, start + RUN_LENGTH).map((message, offset) => (
        <MessageItem
          key={message.id}
          message={message}
          live={message.id === props.liveId}
          previousUserText={props.previousUser[start + offset] ?? null}
          showFollowUps={message.id === props.followUpId}
          actions={props.actions}
          now={props.now}
        />
      ))}
    </>
  );
}, sameRun);

export function MessageRuns(props: MessageRunsProps) {
  const runs: number[] = [];
  for (let start = 0; start < props.messages.length; start += RUN_LENGTH) runs.push(start);
  return (
    <>
      {runs.map((start) => (
        <MessageRun key={start} {...props} start={start} />
      ))}
    </>
  );
}
