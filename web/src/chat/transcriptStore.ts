// The open chat's transcript as an external store. A streamed reply changes it every frame;
// keeping it out of the chat state's context value means only the views that read the
// transcript re-render, and React does not search the rest of the page for readers each frame.
import { useSyncExternalStore } from 'react';
import type { ChatMessage } from '@/store/chatStore';

export interface TranscriptStore {
  get(): ChatMessage[];
  set(messages: ChatMessage[]): void;
  subscribe(listener: () => void): () => void;
}

export function createTranscriptStore(initial: ChatMessage[] = []): TranscriptStore {
  let current = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set(messages) {
      if (messages === current) return;
      current = messages;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The messages of the open chat, re-rendering the caller when they change. */
export function useTranscriptMessages(store: TranscriptStore): ChatMessage[] {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
