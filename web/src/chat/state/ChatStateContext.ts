// How views reach the chat store: `useChatState(selector)` for the fields they show and
// `useChatActions()` for what they do; both come from the nearest chat provider.
import { createContext, useContext } from 'react';
import { useStore } from 'zustand';
import type { ChatContextValue } from '../chatTypes';
import type { ChatState, ChatStateApi } from './chatStateTypes';

type FunctionKeys<T> = {
  [K in keyof T]-?: NonNullable<T[K]> extends (...args: never[]) => unknown ? K : never;
}[keyof T];

/** Every operation of the chat screen; each keeps its identity for the provider's life. */
export type ChatActions = Required<Pick<ChatContextValue, FunctionKeys<ChatContextValue>>>;

export interface ChatStateHandle {
  store: ChatStateApi;
  actions: ChatActions;
}

export const ChatStateContext = createContext<ChatStateHandle | null>(null);

function useHandle(): ChatStateHandle {
  const handle = useContext(ChatStateContext);
  if (!handle) throw new Error('chat state is read within ChatProvider');
  return handle;
}

/** The part of the chat state `selector` picks; the caller renders again only when it changes. */
export function useChatState<T>(selector: (state: ChatState) => T): T {
  return useStore(useHandle().store, selector);
}

export function useChatActions(): ChatActions {
  return useHandle().actions;
}

/**
 * Stable stand-ins for the function fields of `latest()`: each calls the current one, so a view
 * that holds it never renders again because a handler was rebuilt.
 */
export function forwardActions<T extends object>(latest: () => T): Required<T> {
  const forwarded: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(latest())) {
    if (typeof value !== 'function') continue;
    forwarded[key] = (...args: unknown[]) =>
      (latest() as Record<string, ((...a: unknown[]) => unknown) | undefined>)[key]?.(...args);
  }
  return forwarded as Required<T>;
}
