// The turn in flight as the screen shows it: whether a send runs, its status line, the sends
// waiting behind it and the reply being written. The turn runner publishes into it.
import { useShallow } from 'zustand/react/shallow';
import type { ChatSliceCreator, RunView, RunSlice } from './chatStateTypes';
import { useChatState } from './ChatStateContext';

export const createRunSlice: ChatSliceCreator<RunSlice> = (set) => ({
  isSending: false,
  sendStatus: null,
  queuedUserMessages: [],
  streamingChatId: null,
  streamingAssistantMessageId: null,
  publishSending: (isSending) => set({ isSending }),
  publishStatus: (sendStatus) => set({ sendStatus }),
  publishQueue: (queuedUserMessages) => set({ queuedUserMessages }),
  publishStreaming: (streamingChatId, streamingAssistantMessageId) =>
    set({ streamingChatId, streamingAssistantMessageId }),
});

/** The turn in flight; re-renders the caller only when one of its fields changes. */
export function useRunView(): RunView {
  return useChatState(
    useShallow((state) => ({
      isSending: state.isSending,
      sendStatus: state.sendStatus,
      queuedUserMessages: state.queuedUserMessages,
      streamingChatId: state.streamingChatId,
      streamingAssistantMessageId: state.streamingAssistantMessageId,
    })),
  );
}

/** Whether a send runs, for views that show nothing else of the turn. */
export function useIsSending(): boolean {
  return useChatState((state) => state.isSending);
}

/**
 * A turn runs in the open chat. Only the message actions read it, so a send that starts or ends
 * re-renders the action rows, not every message.
 */
export function useOpenChatBusy(): boolean {
  return useChatState(
    (state) =>
      state.isSending && state.streamingChatId !== null && state.streamingChatId === state.activeId,
  );
}
