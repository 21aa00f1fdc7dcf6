// A research reply with web tools runs only when the gateway admits it.
import { errorReply } from '../replyRepair';
import { cutChars, endRun, settleAndRefresh, type StepResult, type Turn } from './turn';

/** Step: ask the gateway; a refusal is the reply and ends the run, keeping the queued sends. */
export async function admitResearch(turn: Turn): Promise<StepResult | void> {
  const { env, plan, controller } = turn;
  if (!turn.modelSideTools || !plan?.admitResearch) return;
  // A stop lands on the request below; an admission that cannot be asked lets it run.
  const refusal = await plan.admitResearch(controller.signal).catch((error: unknown) => {
    if (!controller.signal.aborted) env.log?.('research admission failed', error);
    return null;
  });
  if (!refusal) return;
  env.screen.alert(refusal.title, refusal.body);
  await turn.write(errorReply(cutChars(refusal.body, 480)), true);
  await settleAndRefresh(turn);
  return { end: endRun(true, false) };
}
