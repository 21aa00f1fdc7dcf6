// The engine's trust, confirmed before anything is sealed to it.
import { errorReply } from '../replyRepair';
import { markReplyTrust } from './replyTrustMark';
import { endRun, type StepResult, type Turn } from './turn';

/** Step: on a confidential turn, the trust step for the engine; a failure ends the run. */
export async function confirmEngineTrust(turn: Turn): Promise<StepResult | void> {
  const { env, status, confidential, route } = turn;
  if (!confidential) return;
  const engineId = route!.engineId!;
  if (!env.isEngineTrustReady(engineId)) status.show(env.t('confidential.verifying'));
  const trust = await env.ensureEngineTrustForSend(engineId, {
    onRetryStatus: (t) => status.show(t),
  });
  if (trust.ok) return { engineVerification: trust.verification ?? null };
  await turn.write(markReplyTrust(turn, errorReply(trust.message), 'not_sent'), true);
  await turn.run.refresh(turn.chatId);
  return { end: endRun(false, true) };
}
