// An agent team answers the send instead of one reply: it streams into the placeholder through
// the same writer; a plan or workers that all fail fall back to the one reply.
import { withAssistantMeta, withSourceCatalog } from '../../assistantMeta';
import { errorReply } from '../replyRepair';
import { abortError, cutChars, endRun, type StepResult, type Turn } from './turn';
import { withContextPacks } from './contextPacks';

/** Step: the agent team, when the turn runs as one. */
export async function runAgentTeam(turn: Turn): Promise<StepResult | void> {
  const { env, entry, run, status, chatId, placeholderId, team } = turn;
  if (!team) return;
  // A team plans with the folder context, the skill and the attachments in hand.
  const messages = await withContextPacks(turn, turn.messages);
  if (!messages) return { end: endRun(true, false) };
  const model = env.chosenModel() ?? turn.model!;
  const adds: StepResult = { messages, contextApplied: true, model };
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
    onDelta: (text, hits) => {
      const content = withSourceCatalog(text, hits);
      run.showStreamed(chatId, placeholderId, content);
      void turn.write(content, false);
    },
  });
  if (signal.aborted) throw abortError();
  if (outcome.kind === 'fallback') {
    run.streamedText = '';
    status.show(env.t('status.sendingToModel', { model }));
    return adds;
  }
  if (outcome.kind === 'refused') {
    const content = errorReply(cutChars(outcome.body, 480));
    run.streamedText = content;
    await turn.write(content, true);
    return { ...adds, requestFailed: true, skipTo: 'finishTurn' };
  }
  const reply = withAssistantMeta(withSourceCatalog(outcome.text, outcome.hits), {
    agentTeamDetail: outcome.detail,
  });
  run.streamedText = reply;
  run.setLiveContent(placeholderId, reply);
  return { ...adds, skipTo: 'storeReply' };
}
