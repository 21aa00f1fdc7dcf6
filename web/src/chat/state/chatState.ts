// The chat screen's state as one store of slices (zustand): each slice is a small file with its
// fields, the mutators the chat provider calls and a typed hook for the views that show it. A
// view subscribes to the fields it shows, so a change elsewhere (a status line, an alert, the
// queue) does not render it again. One store per chat provider, so two providers never share
// state. Operations (send, select, rename…) are not kept here: views reach them through
// `useChatActions`, which forwards to the provider's current handlers.
import { createStore } from 'zustand/vanilla';
import type { ChatState, ChatStateApi } from './chatStateTypes';

import { createAlertsSlice } from './alertsSlice';
import { createComposerSlice } from './composerSlice';
import { createConversationsSlice } from './conversationsSlice';
import { createModelsSlice } from './modelsSlice';
import { createNoticesSlice } from './noticesSlice';
import { createRunSlice } from './runSlice';
import { createSheetsSlice } from './sheetsSlice';
import { createStorageSlice } from './storageSlice';

export type { ChatSliceCreator, ChatState, ChatStateApi } from './chatStateTypes';

export function createChatState(): ChatStateApi {
  return createStore<ChatState>()((set, get) => ({
    ...createAlertsSlice(set, get),
    ...createRunSlice(set, get),
    ...createConversationsSlice(set, get),
    ...createComposerSlice(set, get),
    ...createSheetsSlice(set, get),
    ...createModelsSlice(set, get),
    ...createNoticesSlice(set, get),
    ...createStorageSlice(set, get),
  }));
}

/** Copies the plain fields of `values` that the store keeps (a test's fake chat, for one). */
export function seedChatState(api: ChatStateApi, values: object): void {
  const state = api.getState() as unknown as Record<string, unknown>;
  const source = values as Record<string, unknown>;
  const seed: Record<string, unknown> = {};
  for (const key of Object.keys(state)) {
    if (typeof state[key] !== 'function' && key in source && source[key] !== undefined)
      seed[key] = source[key];
  }
  api.setState(seed as Partial<ChatState>);
}
