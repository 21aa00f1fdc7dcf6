// The content guard of a turn, when the gateway does not apply it itself: the model messages
// are checked once before the turn answers (one reply or an agent team alike), and on the local
// route every reply text is checked before it is shown. Checks of a streaming reply run one at
// a time; while one runs only the newest text waits, so a fast stream costs one check in flight.
import type { ModelMessage } from '@/channel';
import type { ModelRequest, PromptCheck } from '../turn/chatTurnRunner';
import type { StreamRound } from '@/search/toolLoop';
import {
  checkPromptWithGuard,
  checkStreamWithGuard,
  guardPolicyApplies,
  type GuardPolicy,
  type GuardServiceOptions,
} from './contentGuard';

export interface TurnGuardDeps {
  policy(): (GuardPolicy & { chatGatewayEnforced?: boolean }) | null;
  /** Whether this request goes to a local model server. */
  local(): boolean;
  service?: GuardServiceOptions;
}

export interface PromptGuardDeps extends Omit<TurnGuardDeps, 'local'> {
  /** The status line while the messages are checked. */
  checkingText(): string;
}

function lastUserText(messages: ModelMessage[]): string {
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const message = messages[i]!;
    if (message.role !== 'user') continue;
    return typeof message.content === 'string'
      ? message.content
      : message.content
          .map((part) =>
            part &&
            typeof part === 'object' &&
            !Array.isArray(part) &&
            typeof part.text === 'string'
              ? part.text
              : '',
          )
          .join('');
  }
  return '';
}

function guardingPolicy(deps: Pick<TurnGuardDeps, 'policy'>): GuardPolicy | null {
  const policy = deps.policy();
  if (!policy || policy.chatGatewayEnforced === true || !guardPolicyApplies(policy)) return null;
  return policy;
}

/** The check of a turn's model messages before anything answers them; a block throws. */
export function guardPromptCheck(deps: PromptGuardDeps): PromptCheck {
  return async ({ messages, signal, onStatus }) => {
    const policy = guardingPolicy(deps);
    if (!policy) return;
    onStatus(deps.checkingText());
    await checkPromptWithGuard({ policy, messages, signal }, deps.service);
  };
}

/** The local route's reply, shown only as far as the guard passed it. */
export function withContentGuard(
  request: (input: ModelRequest) => Promise<StreamRound>,
  deps: TurnGuardDeps,
): (input: ModelRequest) => Promise<StreamRound> {
  return async (input) => {
    const policy = guardingPolicy(deps);
    if (!policy || !deps.local()) return request(input);

    const controller = new AbortController();
    const stop = () => controller.abort();
    input.signal.addEventListener('abort', stop, { once: true });
    if (input.signal.aborted) controller.abort();
    const userPrompt = lastUserText(input.messages);
    let blocked: unknown = null;
    let waiting: string | null = null;
    let running: Promise<void> | null = null;
    let shown = '';

    const checkText = async (text: string) => {
      try {
        await checkStreamWithGuard(
          {
            policy,
            contextMessages: input.messages,
            userPrompt,
            assistantText: text,
            signal: controller.signal,
          },
          deps.service,
        );
        if (blocked === null && text.length >= shown.length) {
          shown = text;
          input.onDelta(text);
        }
      } catch (error) {
        if (blocked === null && !controller.signal.aborted) blocked = error;
        controller.abort();
      }
    };
    const pump = (): Promise<void> => {
      if (running) return running;
      running = (async () => {
        while (waiting !== null && blocked === null) {
          const text = waiting;
          waiting = null;
          await checkText(text);
        }
        running = null;
      })();
      return running;
    };

    try {
      const answer = await request({
        ...input,
        signal: controller.signal,
        onDelta: (text) => {
          waiting = text;
          void pump();
        },
      });
      await running;
      if (blocked === null && answer.text !== shown && answer.text.trim() !== '') {
        waiting = answer.text;
        await pump();
      }
      if (blocked !== null) throw blocked;
      return answer;
    } catch (error) {
      await running;
      if (blocked !== null) throw blocked;
      throw error;
    } finally {
      input.signal.removeEventListener('abort', stop);
    }
  };
}
