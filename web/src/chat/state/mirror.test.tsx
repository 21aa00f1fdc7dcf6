import { render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { createChatState } from './chatState';
import { ChatStateContext, type ChatActions, useChatState } from './ChatStateContext';
import { useMirrorIntoChatState } from './mirror';

function Reader({ seen }: { seen: boolean[] }) {
  const on = useChatState((state) => state.arbelloEnabled);
  seen.push(on);
  return <span>{on ? 'on' : 'off'}</span>;
}

function Mirroring({ on, seen }: { on: boolean; seen: boolean[] }) {
  const [store] = useState(createChatState);
  useMirrorIntoChatState(store, { arbelloEnabled: on });
  return (
    <ChatStateContext.Provider value={{ store, actions: {} as ChatActions }}>
      <Reader seen={seen} />
    </ChatStateContext.Provider>
  );
}

describe('useMirrorIntoChatState', () => {
  it('has the value in place for the first render of a view and follows its changes', () => {
    const seen: boolean[] = [];
    const view = render(<Mirroring on seen={seen} />);
    expect(seen[0]).toBe(true);
    view.rerender(<Mirroring on={false} seen={seen} />);
    expect(screen.getByText('off')).toBeTruthy();
  });
});
