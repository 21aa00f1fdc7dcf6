// The chat provider as its tests mount it: inside the locale provider, with a probe that hands
// each new chat value to the test.
import { render, waitFor, type RenderResult } from '@testing-library/react';
import { expect } from 'vitest';
import { useChat, type ChatContextValue } from '@/chat/ChatContext';
import { ChatProvider } from '@/chat/ChatProvider';
import { LocaleProvider } from '@/locales/LocaleProvider';

export function mountChatProvider(onChat: (chat: ChatContextValue) => void): RenderResult {
  function Probe() {
    onChat(useChat());
    return null;
  }
  return render(
    <LocaleProvider>
      <ChatProvider>
        <Probe />
      </ChatProvider>
    </LocaleProvider>,
  );
}

/** Mounts the provider and waits until its chat folder is ready. */
export async function mountReadyChatProvider(
  onChat: (chat: ChatContextValue) => void,
): Promise<RenderResult> {
  let latest: ChatContextValue | undefined;
  const view = mountChatProvider((chat) => {
    latest = chat;
    onChat(chat);
  });
  await waitFor(() => expect(latest?.desktopStorageGate).toBe('ready'));
  return view;
}
