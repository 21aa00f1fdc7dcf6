// The end of a turn's model step: the chat shown again from the store, its title refreshed,
// the chat filed into a folder in the background, and the chat list read again.
import {
  cleanTitleAnswer,
  fallbackTitle,
  needsTitle,
  TITLE_SYSTEM_PROMPT,
  titleUserPrompt,
} from '../chatTitle';
import type { TurnEnvironment } from '../turnTypes';
import { CONTINUE_NEXT, settleAndRefresh, type StepResult, type Turn } from './turn';
import { TASK_TIMEOUT_MS } from './storeReply';

/** A chat still called "New chat" gets a title: the task model's, else one from its messages. */
export async function refreshTitle(
  env: TurnEnvironment,
  chatId: string,
  model: string | null,
): Promise<void> {
  try {
    const summaries = await env.store.listSummaries();
    const summary = summaries.find((s) => s.id === chatId);
    const messages = await env.store.getMessages(chatId);
    if (!summary || !needsTitle(summary.title, messages)) return;
    let title = fallbackTitle(messages);
    const titleModel = env.taskModelId?.() ?? model;
    if (titleModel && env.taskModel) {
      try {
        const answer = cleanTitleAnswer(
          await env.taskModel({
            model: titleModel,
            conversationId: `task-title:${chatId}`,
            system: TITLE_SYSTEM_PROMPT,
            user: titleUserPrompt(messages),
            timeoutMs: TASK_TIMEOUT_MS,
          }),
        );
        if (answer !== '') title = answer;
      } catch (error) {
        env.log?.('title request failed', error);
      }
    }
    if (title !== summary.title)
      await env.store.touchChatMeta(chatId, [...title].slice(0, 72).join(''));
  } catch (error) {
    env.log?.('title refresh failed', error);
  }
}

/** Step: messages, title, filing and the chat list. */
export async function finishTurn(turn: Turn): Promise<StepResult> {
  const { env, chatId, controller } = turn;
  // A confidential reply came through: a network fault's alerts are out of date.
  if (turn.confidential && !turn.requestFailed && !controller.signal.aborted)
    env.screen.networkRecovered?.();
  await settleAndRefresh(turn);
  await refreshTitle(env, chatId, turn.model);
  if (!turn.requestFailed && !controller.signal.aborted && env.afterReply) {
    // Filing the chat asks the task model; the user can go on writing meanwhile, and the
    // list is read again once it is done.
    void env
      .afterReply(chatId, controller.signal)
      .then(() => env.screen.reloadSummaries())
      .catch((error: unknown) => env.log?.('after-reply step failed', error));
  }
  await env.screen
    .reloadSummaries()
    .catch((error: unknown) => env.log?.('chat list reload failed', error));
  return { end: CONTINUE_NEXT };
}
