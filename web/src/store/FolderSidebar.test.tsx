import 'fake-indexeddb/auto';
import { act, screen, waitFor, within } from '@testing-library/react';
import { useContext } from 'react';
import { describe, expect, it } from 'vitest';
import { ChatStateContext } from '@/chat/state/ChatStateContext';
import type { ChatStateApi } from '@/chat/state/chatState';
import { ChatProvider } from '@/chat/ChatProvider';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { useChatStorage, type ChatStorageValue } from './ChatStorageContext';
import { ChatStorageProvider } from './ChatStorageProvider';
import { FolderSidebar } from './FolderSidebar';
import { FOLDER_OPEN_KEY } from './sidebarStorage';

function renderSidebar() {
  const probe: { storage: ChatStorageValue | null; chatState: ChatStateApi | null } = {
    storage: null,
    chatState: null,
  };
  function Probe() {
    probe.storage = useChatStorage();
    probe.chatState = useContext(ChatStateContext)?.store ?? null;
    return null;
  }
  renderWithProviders(
    <ChatStorageProvider>
      <ChatProvider>
        <Probe />
        <FolderSidebar widthPx={280} onOpenSettings={() => {}} onOpenScheduleForChat={() => {}} />
      </ChatProvider>
    </ChatStorageProvider>,
  );
  return probe;
}

function folderRow(path: string) {
  return document.querySelector<HTMLElement>(`[data-testid="folder"][data-path="${path}"]`);
}

describe('folder sidebar', () => {
  it('opens the folders of the open chat when the chat is filed into a closed folder', async () => {
    localStorage.removeItem(FOLDER_OPEN_KEY);
    const probe = renderSidebar();
    await waitFor(() => expect(probe.storage?.summaries).not.toBeNull());
    // Another chat already lives in the closed top-level folder "Work".
    const other = await act(() => probe.storage!.createChatNow('Other'));
    act(() => probe.storage!.selectChat(null));
    await act(() => probe.storage!.moveChatToFolder(other.id, ['Work']));
    await waitFor(() => expect(folderRow('Work')).not.toBeNull());
    expect(within(folderRow('Work')!).getByTestId('folder-toggle')).toHaveAttribute(
      'aria-expanded',
      'false',
    );

    // The open chat is filed into Work / Reports: both folders open and the chat stays in sight.
    const open = await act(() => probe.storage!.createChatNow('Quarterly figures'));
    await act(() => probe.storage!.moveChatToFolder(open.id, ['Work', 'Reports']));
    await waitFor(() =>
      expect(within(folderRow('Work')!).getAllByTestId('folder-toggle')[0]).toHaveAttribute(
        'aria-expanded',
        'true',
      ),
    );
    expect(await screen.findByText('Quarterly figures')).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem(FOLDER_OPEN_KEY) ?? '{}')).toMatchObject({
      Work: true,
      'Work/Reports': true,
    });

    // A chat that is not open moves without opening anything.
    act(() => probe.storage!.selectChat(null));
    await act(() => probe.storage!.moveChatToFolder(other.id, ['Home']));
    await waitFor(() => expect(folderRow('Home')).not.toBeNull());
    expect(within(folderRow('Home')!).getByTestId('folder-toggle')).toHaveAttribute(
      'aria-expanded',
      'false',
    );
  });

  it('says a chat is generating while its reply is written, not that it has no messages', async () => {
    const probe = renderSidebar();
    await waitFor(() => expect(probe.storage?.summaries).not.toBeNull());
    const chat = await act(() => probe.storage!.createChatNow('Tides'));
    const preview = () =>
      within(
        document.querySelector<HTMLElement>(`[data-testid="chat-row"][data-chat-id="${chat.id}"]`)!,
      ).getByTestId('chat-row-preview');
    await waitFor(() => expect(preview()).toHaveTextContent('No messages yet'));
    const run = probe.chatState!.getState();
    act(() => {
      run.publishSending(true);
      run.publishStreaming(chat.id, 'reply-1');
    });
    expect(preview()).toHaveTextContent('Generating…');
    act(() => run.publishSending(false));
    expect(preview()).toHaveTextContent('No messages yet');
  });
});
