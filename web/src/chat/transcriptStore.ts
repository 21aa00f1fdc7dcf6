// The open chat's transcript as an external store. A streamed reply changes it every frame;
// keeping it out of the chat state's context value means only the views that read the
// transcript re-render, and React does not search the rest of the page for readers each frame.
// A list read again from the store arrives as new objects: a message whose id, role, text and
// time did not change keeps its old object, and a list that did not change at all keeps the old
// list, so the views of unchanged messages are skipped.
import { useSyncExternalStore } from 'react';
import type { ChatMessage } from '@/store/chatStore';

export interface TranscriptStore {
  get(): ChatMessage[];
  set(messages: ChatMessage[]): void;
  subscribe(listener: () => void): () => void;
}

function sameMessage(a: ChatMessage, b: ChatMessage): boolean {
  return (
    a.id === b.id && a.role === b.role && a.content === b.content && a.timestamp === b.timestamp
  );
}

/** `next`, with the objects of `before` wherever a message is unchanged (`before` when all are). */
export function sharedWith(before: ChatMessage[], next: ChatMessage[]): ChatMessage[] {
  if (next === before) return before;
  const byId = new Map<string, ChatMessage>();
  for (const message of before) byId.set(message.id, message);
  let allKept = next.length === before.length;
  const shared = next.map((message, index) => {
    const old = byId.get(message.id);
    const kept = old !== undefined && sameMessage(old, message) ? old : message;
    if (kept !== before[index]) allKept = false;
    return kept;
  });
  return allKept ? before : shared;
}

export function createTranscriptStore(initial: ChatMessage[] = []): TranscriptStore {
  let current = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set(messages) {
      const next = sharedWith(current, messages);
      if (next === current) return;
      current = next;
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
