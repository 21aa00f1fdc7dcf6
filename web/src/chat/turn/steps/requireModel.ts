// A turn without a model stores why and goes no further; the run goes on.
import { errorReply } from '../replyRepair';
import { CONTINUE_NEXT, type StepResult, type Turn } from './turn';

/** Step: no model ends the turn with the no-models reply. */
export async function requireModel(turn: Turn): Promise<StepResult | void> {
  if (turn.model) return;
  await turn.write(
    errorReply(
      `No models at ${turn.env.apiBaseLabel()}. Ensure the chat API is running and GET /api/tags returns models.`,
    ),
    true,
  );
  await turn.run.refresh(turn.chatId);
  return { end: CONTINUE_NEXT };
}
