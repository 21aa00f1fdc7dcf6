// A turn without a model stores why and goes no further; the run goes on.
import { errorReply } from '../replyRepair';
import type { TurnEnvironment } from '../turnTypes';
import { CONTINUE_NEXT, type StepResult, type Turn } from './turn';

/** Why there is no model: what a confidential send still needs, else why the chat API's list
 *  failed, else that it listed none. */
export function noModelText(env: TurnEnvironment): string {
  const guidance = env.setupGuidance?.();
  if (guidance) return [guidance.title, guidance.body].filter((t) => t.trim() !== '').join('\n\n');
  const apiError = env.chatApiError?.()?.trim();
  if (apiError) return apiError;
  return `No models at ${env.apiBaseLabel()}. Ensure the chat API is running and GET /api/tags returns models.`;
}

/** Step: no model ends the turn with the no-models reply. */
export async function requireModel(turn: Turn): Promise<StepResult | void> {
  if (turn.model) return;
  await turn.write(errorReply(noModelText(turn.env)), true);
  await turn.run.refresh(turn.chatId);
  return { end: CONTINUE_NEXT };
}
