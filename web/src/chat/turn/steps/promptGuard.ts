// The content guard's look at what the model is about to read, once per turn and before
// anything answers it: one reply and an agent team alike. A block is the reply and ends the
// run (the sends queued behind it stay); any other failure is handled as a failed request.
import { requestFailed } from './requestFailure';
import { isAbortError, type StepResult, type Turn } from './turn';

/** Step: the prompt check of the content guard. */
export async function checkPrompt(turn: Turn): Promise<StepResult | void> {
  const { env, status, controller } = turn;
  if (!env.checkPrompt) return;
  try {
    await env.checkPrompt({
      messages: turn.messages,
      signal: controller.signal,
      onStatus: (text) => status.show(text),
    });
  } catch (error) {
    if (isAbortError(error) || controller.signal.aborted) throw error;
    const handled = await requestFailed(turn, error);
    if (handled.end) return { end: handled };
    return { requestFailed: true, skipTo: 'storeReply' };
  }
}
