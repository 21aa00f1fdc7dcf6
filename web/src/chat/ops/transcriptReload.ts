// Showing the open chat's stored messages again after something outside the send pipeline wrote
// to it (a scheduled task's result, say). A reply streaming into that chat shows the turn's own
// copy of the messages, which a reload from the store would fight frame by frame: the reload
// waits until the run has ended. Nothing here touches the composer.
import type { ChatPorts } from './chatPorts';

// Chats whose reload waits for the end of a run, per provider, so a long reply that several
// syncs wait behind is read again once.
const waiting = new WeakMap<ChatPorts, Set<string>>();

/** A run is writing into `chatId` (or has opened it to write). */
function runWritesInto(ports: ChatPorts, chatId: string): boolean {
  const shown = ports.state.getState();
  if (!shown.isSending) return false;
  return shown.streamingChatId === chatId || ports.sendPath()?.runner.streaming.chatId === chatId;
}

async function showStored(ports: ChatPorts, chatId: string): Promise<void> {
  const { state, drafts, transcript } = ports;
  const current = ports.store();
  if (!current || state.getState().activeId !== chatId || drafts.has(chatId)) return;
  const seq = ports.loadSeq.current;
  try {
    const messages = await current.getMessages(chatId);
    // Another chat opened meanwhile, or a send took the chat over: theirs is the newer view.
    if (ports.loadSeq.current !== seq || state.getState().activeId !== chatId) return;
    if (runWritesInto(ports, chatId)) return;
    transcript.set(messages);
  } catch (error) {
    console.warn('reloading the chat failed', error);
  }
}

/** Shows `chatId`'s stored messages again when it is open: at once, or after a run into it. */
export function reloadOpenTranscript(ports: ChatPorts, chatId: string): void {
  if (!runWritesInto(ports, chatId)) {
    void showStored(ports, chatId);
    return;
  }
  let chats = waiting.get(ports);
  if (!chats) waiting.set(ports, (chats = new Set()));
  if (chats.has(chatId)) return;
  chats.add(chatId);
  const stop = ports.state.subscribe(() => {
    if (runWritesInto(ports, chatId)) return;
    stop();
    chats.delete(chatId);
    void showStored(ports, chatId);
  });
}
