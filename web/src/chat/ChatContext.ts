// The chat state every chat screen reads through `useChat`: the store and its gate, the chat
// list, the active chat and its transcript, drafts, the send pipeline and its reply actions,
// and the composer hooks.
import { createContext, useContext } from 'react';
import type { ChatMessage } from '@/store/chatStore';
import type { ChatContextValue } from './chatTypes';
import { useTranscriptMessages } from './transcriptStore';
import { useTranscriptStore } from './state/storageSlice';

export type * from './chatTypes';

export const ChatContext = createContext<ChatContextValue | null>(null);

/** The open chat's messages, re-rendering only the caller when they change. */
export function useChatTranscript(): { activeMessages: ChatMessage[] } {
  return { activeMessages: useTranscriptMessages(useTranscriptStore()) };
}

export function useChat(): ChatContextValue {
  const value = useContext(ChatContext);
  if (!value) throw new Error('useChat must be used within ChatProvider');
  return value;
}
