// An agent team answers the send instead of one reply: it streams into the placeholder through
// the same writer; a plan or workers that all fail fall back to the one reply, which searches
// first as a send without a team would.
import { withAssistantMeta, withSourceCatalog } from '../../reply/assistantMeta';
import { inertModelText } from '../../reply/modelText';
import { errorReply } from '../replyRepair';
import { abortError, cutChars, endRun, settleAndRefresh, type StepResult, type Turn } from './turn';
import { searchBeforeRequest } from './preSendSearch';
import { pauseAfterSearch } from './searchPause';

/** Step: the agent team, when the turn runs as one. */
export async function runAgentTeam(turn: Turn): Promise<StepResult | void> {
  const { env, entry, run, status, chatId, placeholderId, team } = turn;
  if (!team) return;
  // The team plans with the folder context, the skill, the links and the attachments in hand.
  const messages = turn.messages;
  const model = env.chosenModel() ?? turn.model!;
  const adds: StepResult = { model };
  const signal = turn.controller.signal;
  const outcome = await team({
    chatId,
    history: turn.history,
    messages,
    userText: entry.text,
    model,
    engineId: turn.route!.engineId!,
    signal,
    onStatus: (text) => status.show(text),
    onWorkerProgress: run.progress.workers,
    onQueryProgress: run.progress.queries,
    onDelta: (text, hits) => {
      const content = withSourceCatalog(inertModelText(text), hits);
      run.showStreamed(chatId, placeholderId, content);
      void turn.write(content, false);
    },
  });
  if (signal.aborted) throw abortError();
  status.clear();
  if (outcome.kind === 'fallback') {
    run.streamedText = '';
    status.show(env.t('status.sendingToModel', { model }));
    const searched = await searchBeforeRequest(
      { ...turn, ...adds, team: null },
      `task-search:${chatId}:agent-fallback`,
    );
    await pauseAfterSearch({ ...turn, ...adds, ...searched });
    return { ...adds, team: null, ...searched };
  }
  if (outcome.kind === 'refused') {
    const content = errorReply(cutChars(outcome.body, 480));
    run.streamedText = content;
    await turn.write(content, true);
    // A quota refusal ends the run; the sends queued behind it stay for the user.
    await settleAndRefresh(turn);
    return { ...adds, requestFailed: true, end: endRun(true, false) };
  }
  const reply = withAssistantMeta(withSourceCatalog(inertModelText(outcome.text), outcome.hits), {
    agentTeamDetail: outcome.detail,
  });
  run.streamedText = reply;
  run.setLiveContent(placeholderId, reply);
  return { ...adds, skipTo: 'storeReply' };
}
