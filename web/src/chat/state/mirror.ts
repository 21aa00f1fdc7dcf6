// Fields the provider computes from outside the store (the models holder, settings, the
// gateway's configuration) are mirrored into it: before the first children render, then after
// each render that changed one of them.
import { useLayoutEffect, useRef } from 'react';
import type { ChatState, ChatStateApi } from './chatStateTypes';

function changedFields(state: ChatState, fields: Partial<ChatState>): Partial<ChatState> {
  const now = state as unknown as Record<string, unknown>;
  const changed: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(fields)) {
    if (!Object.is(now[key], value)) changed[key] = value;
  }
  return changed as Partial<ChatState>;
}

export function useMirrorIntoChatState(api: ChatStateApi, fields: Partial<ChatState>): void {
  const seeded = useRef(false);
  if (!seeded.current) {
    // No view subscribes before the first commit: the seed notifies nobody.
    seeded.current = true;
    api.setState(fields);
  }
  useLayoutEffect(() => {
    const changed = changedFields(api.getState(), fields);
    if (Object.keys(changed).length > 0) api.setState(changed);
  });
}
