// The turn's model and the conversation it answers, as model messages.
import { historyToApiMessages } from '../modelMessages';
import type { StepResult, Turn } from './turn';

/** Step: the chosen model (else the first listed) and the history up to the placeholder. */
export function readHistory({ env, run, placeholderId }: Turn): StepResult {
  const live = run.liveMessages ?? [];
  const placeholderIndex = live.findIndex((m) => m.id === placeholderId);
  const history = live.slice(0, placeholderIndex < 0 ? undefined : placeholderIndex);
  return {
    model: env.chosenModel() ?? env.models()[0] ?? null,
    history,
    messages: historyToApiMessages(history),
  };
}
