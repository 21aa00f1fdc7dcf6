// Where chats live, as the screen shows it: the platform, the chat store and its folder gate,
// and the open chat's transcript (an external store of its own that changes every streamed
// frame; this field never changes, so reading it renders nothing again).
import type { StorageGate } from '@/store/chatStore';
import { createTranscriptStore, type TranscriptStore } from '../transcriptStore';
import type { ChatSliceCreator, StorageSlice } from './chatStateTypes';
import { useChatState } from './ChatStateContext';

export const createStorageSlice: ChatSliceCreator<StorageSlice> = () => ({
  isDesktop: false,
  isNativeMobile: false,
  chatStorage: null,
  desktopStorageGate: 'n/a',
  desktopChatDataPath: null,
  transcript: createTranscriptStore(),
});

export function useIsDesktop(): boolean {
  return useChatState((state) => state.isDesktop);
}

export function useDesktopStorageGate(): StorageGate {
  return useChatState((state) => state.desktopStorageGate);
}

/** The open chat's transcript store; read its messages with `useTranscriptMessages`. */
export function useTranscriptStore(): TranscriptStore {
  return useChatState((state) => state.transcript);
}
