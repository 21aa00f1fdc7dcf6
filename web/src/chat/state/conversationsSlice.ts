// The chat list and the open chat: which chat is open, the provider's own list (when no page
// chat storage keeps one), the folder a new chat goes to, and the open chat's search switches.
import type { SearchExperience } from '@/store/chatStore';
import type { ChatSliceCreator, ConversationsSlice } from './chatStateTypes';
import { useChatState } from './ChatStateContext';

export const createConversationsSlice: ChatSliceCreator<ConversationsSlice> = (set) => ({
  activeId: null,
  summaries: [],
  newChatTargetCategoryPath: null,
  threadSearchExperience: 'expert',
  threadSearchEnabled: true,
  putActiveId: (activeId) => set({ activeId }),
  putSummaries: (summaries) => set({ summaries }),
  putNewChatTargetCategoryPath: (newChatTargetCategoryPath) => set({ newChatTargetCategoryPath }),
  putSearchSwitches: (switches) => set(switches),
});

/** The open chat's id, or null when none is open. */
export function useActiveChatId(): string | null {
  return useChatState((state) => state.activeId);
}

export function useThreadSearchEnabled(): boolean {
  return useChatState((state) => state.threadSearchEnabled);
}

export function useThreadSearchExperience(): SearchExperience {
  return useChatState((state) => state.threadSearchExperience);
}
