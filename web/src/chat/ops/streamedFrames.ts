// A streamed reply changes the open chat's messages many times a frame: the transcript takes the
// newest of them once per animation frame (a timer stands in when frames are throttled), or at
// once for an update that must not wait.
import type { ChatMessage } from '@/store/chatStore';
import type { ChatPorts } from './chatPorts';

const FRAME_FALLBACK_MS = 50;

/** A streaming update waiting for the next frame. */
interface PendingFrame {
  handle: number | null;
  timer: ReturnType<typeof setTimeout> | null;
  chatId: string;
  messages: ChatMessage[];
  cancel(): void;
}

export function showMessages(
  ports: ChatPorts,
  chatId: string,
  next: ChatMessage[],
  urgent: boolean,
): void {
  const { state, transcript, frame } = ports;
  if (state.getState().activeId !== chatId) return;
  if (urgent) {
    ports.dropPendingUpdates();
    transcript.set(next);
    return;
  }
  const pending = frame.current as PendingFrame | null;
  if (pending) {
    pending.messages = next;
    pending.chatId = chatId;
    return;
  }
  const entry: PendingFrame = {
    handle: null,
    timer: null,
    chatId,
    messages: next,
    cancel() {
      if (entry.handle !== null) cancelAnimationFrame(entry.handle);
      if (entry.timer !== null) clearTimeout(entry.timer);
    },
  };
  frame.current = entry;
  const apply = () => {
    if (frame.current !== entry) return;
    frame.current = null;
    entry.cancel();
    if (state.getState().activeId !== entry.chatId) return;
    transcript.set(entry.messages);
  };
  entry.handle = requestAnimationFrame(apply);
  entry.timer = setTimeout(apply, FRAME_FALLBACK_MS);
}
