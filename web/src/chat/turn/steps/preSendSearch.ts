// The web search run before the request when the model does not call the web tools itself:
// its context is merged into the last user message and its hits become the reply's sources.
import type { SearchHit } from '@/search/searchHits';
import {
  cutChars,
  endRun,
  mergeIntoLastUserMessage,
  messageOf,
  type StepResult,
  type Turn,
} from './turn';
import { takeBackSend } from './takeBack';

/** Step: the pre-send search, when the plan has one, the model gets no web tools and no agent
 *  team answers. */
export function preSendSearch(turn: Turn): Promise<StepResult | void> {
  return searchBeforeRequest(turn, `task-search:${turn.chatId}`);
}

/** The pre-send search under `conversationId` (a team that falls back runs it with its own). */
export async function searchBeforeRequest(
  turn: Turn,
  conversationId: string,
): Promise<StepResult | void> {
  const { env, plan, status, controller, run } = turn;
  if (turn.team || turn.modelSideTools || !plan?.preSendSearch) return;
  const hits: SearchHit[] = [];
  env.screen.showSearchFailure?.(null);
  try {
    const found = await plan.preSendSearch({
      history: turn.history,
      taskModel: env.taskModelId?.() ?? turn.model,
      conversationId,
      signal: controller.signal,
      onStatus: (text) => status.show(text),
      onQueryProgress: run.progress.queries,
    });
    if (found.takeBack) {
      status.clear();
      await takeBackSend(turn);
      return { end: endRun(false, true) };
    }
    hits.push(...found.hits);
    for (const alert of found.alerts ?? []) env.screen.alert(alert.title, alert.body);
    const messages = found.injected
      ? mergeIntoLastUserMessage(turn.messages, found.injected)
      : turn.messages;
    return { messages, preSendHits: hits, searchPauseMs: found.pauseMs ?? 0 };
  } catch (error) {
    // A stop lands on the request below; a failed search leaves the send as it was, and the
    // user is told the reply comes without web sources.
    if (controller.signal.aborted) return;
    env.log?.('pre-send search failed', error);
    const detail = cutChars(messageOf(error), 110);
    status.show(env.t('status.searchFailedPrefix', { detail }));
    const failure = {
      title: env.t('alert.searchCouldNotRunTitle'),
      body: env.t('alert.searchCouldNotRunBody', { detail }),
    };
    if (env.screen.showSearchFailure) env.screen.showSearchFailure(failure);
    else env.screen.alert(failure.title, failure.body);
    return;
  }
}
