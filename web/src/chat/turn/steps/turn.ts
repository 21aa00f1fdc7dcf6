// One turn's context as its steps see it: what the turn starts with (the queued send, the run it
// belongs to, its status line and abort controller) and what the steps add as they go (the
// chat, the placeholder and its writer, the model, the messages, the search plan …). A step
// reads the context and returns what it adds, and may end the turn or skip ahead to a step.
import {
  merge_into_last_user_message,
  type ChatMessage as ToolChatMessage,
} from '@/search/webToolGuidance';
import type { SearchHit } from '@/search/searchHits';
import type { ModelMessage } from '@/channel';
import type { EngineVerification } from '../../reply/replyTrust';
import type { TurnAttachment } from '../../turnContextSources';
import type { ChatMessage } from '../chatStore';
import type { RunState } from '../runState';
import type { StatusLine } from '../statusLine';
import type {
  QueuedUserMessage,
  SearchPlan,
  TeamTurn,
  TurnEnvironment,
  TurnRoute,
} from '../turnTypes';

/** How a turn ends: the run goes on with the next entry, or it ends with `result`. */
export type TurnEnd = { end: true; result: boolean; clearQueue: boolean } | { end: false };

export const CONTINUE_NEXT: TurnEnd = { end: false };

export function endRun(result: boolean, clearQueue: boolean): TurnEnd {
  return { end: true, result, clearQueue };
}

/** Writes the reply's latest text to the store (at most every 90 ms unless forced). */
export type ReplyWrite = (text: string, forced: boolean) => Promise<void>;

/** What the steps add to the turn. */
export interface TurnAdds {
  route: TurnRoute | null;
  /** Hosted route, confidential mode and an engine chosen. */
  confidential: boolean;
  chatId: string;
  placeholderId: string;
  write: ReplyWrite;
  /** The promise of the reply's last queued store write. */
  writerChain(): Promise<unknown>;
  model: string | null;
  /** The stored conversation up to the placeholder. */
  history: ChatMessage[];
  /** What goes to the model: the history with the turn's context merged in. */
  messages: ModelMessage[];
  plan: SearchPlan | null;
  team: TeamTurn | null;
  modelSideTools: boolean;
  researchActive: boolean;
  preSendHits: SearchHit[];
  /** The wait between the search and the model request (ms). */
  searchPauseMs: number;
  /** The attached pictures the user asked to edit: the reply should return one edited. */
  imageEditSources: TurnAttachment[];
  /** The model request failed (its error reply is stored): no reply steps, no filing. */
  requestFailed: boolean;
  /** The user's message is in the store: a failure from here on cannot lose its text. */
  userStored: boolean;
  /** What the trust step knew was verified for the engine (confidential turns). */
  engineVerification: EngineVerification | null;
}

export interface Turn extends TurnAdds {
  readonly env: TurnEnvironment;
  readonly entry: QueuedUserMessage;
  readonly run: RunState;
  readonly status: StatusLine;
  readonly controller: AbortController;
}

export type StepResult = Partial<TurnAdds> & {
  /** The turn ends here. */
  end?: TurnEnd;
  /** The turn goes on at this step, leaving out the ones between. */
  skipTo?: string;
};

export type TurnStep = (turn: Turn) => Promise<StepResult | void> | StepResult | void;

export function abortError(): Error {
  const error = new Error('Aborted');
  error.name = 'AbortError';
  return error;
}

export function isAbortError(error: unknown): boolean {
  return (
    typeof error === 'object' &&
    error !== null &&
    (error as { name?: unknown }).name === 'AbortError'
  );
}

/** Context reaches the model only through the last user message. */
export function mergeIntoLastUserMessage(messages: ModelMessage[], text: string): ModelMessage[] {
  return merge_into_last_user_message(messages as ToolChatMessage[], text) as ModelMessage[];
}

export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export function cutChars(text: string, max: number): string {
  const chars = [...text];
  return chars.length > max ? chars.slice(0, max).join('') : text;
}

/** Shows the turn's messages again from the store once its writes are done. */
export async function settleAndRefresh(turn: Turn): Promise<void> {
  await turn.writerChain().catch(() => undefined);
  await turn.run.refresh(turn.chatId);
}
