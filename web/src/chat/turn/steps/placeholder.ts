// The reply's placeholder (right after a given message when re-answering one) and the writer
// that carries the growing reply into it.
import { sortChatMessages, timestampAfterMessage } from '../chatStore';
import { createReplyWriter } from '../replyWriter';
import type { StepResult, Turn } from './turn';

/** Step: add the empty reply, show it, and give the turn its writer. */
export async function addPlaceholder({ env, entry, run, chatId }: Turn): Promise<StepResult> {
  const screen = env.screen;
  const before = run.liveMessages ?? [];
  const timestamp = entry.insertAssistantAfterMessageId
    ? timestampAfterMessage(before, entry.insertAssistantAfterMessageId, env.now())
    : env.now();
  const placeholder = await env.store.addMessage(chatId, {
    role: 'assistant',
    content: '',
    timestamp,
  });
  if (placeholder.notice) screen.alert(env.t('alert.chatCopyKeptTitle'), placeholder.notice);
  run.streamingAssistantId = placeholder.id;
  screen.publishStreaming(chatId, placeholder.id);
  run.liveMessages = sortChatMessages([
    ...before.filter((m) => m.id !== placeholder.id),
    placeholder,
  ]);
  run.showLive(chatId, true);
  void screen.reloadSummaries().catch(() => undefined);
  await new Promise<void>((resolve) => env.timers.setTimeout(resolve, 0));

  const writer = createReplyWriter(
    (text) => env.store.updateMessageContent(chatId, placeholder.id, text),
    () => env.now(),
    (ms) => new Promise<void>((resolve) => env.timers.setTimeout(resolve, ms)),
  );
  const write = (text: string, forced: boolean): Promise<void> => {
    const pending = writer.write(text, forced);
    run.persistChain = writer.chain;
    return pending;
  };
  return { placeholderId: placeholder.id, write, writerChain: () => writer.chain };
}
