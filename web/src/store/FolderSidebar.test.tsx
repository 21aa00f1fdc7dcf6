import 'fake-indexeddb/auto';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useContext } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { ChatStateContext } from '@/chat/state/ChatStateContext';
import type { ChatStateApi } from '@/chat/state/chatState';
import { ChatProvider } from '@/chat/ChatProvider';
import { installFakeShell } from '@/testing/fakeShell';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { storedChat } from '@/testing/storedChat';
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

/** Waits for the first listing, which starts once the screen has painted (slow on a busy machine). */
async function listed(probe: { storage: ChatStorageValue | null }) {
  await waitFor(() => expect(probe.storage?.summaries).not.toBeNull(), { timeout: 5_000 });
}

function folderRow(path: string) {
  return document.querySelector<HTMLElement>(`[data-testid="folder"][data-path="${path}"]`);
}

describe('folder sidebar', () => {
  it('opens the folders of the open chat when the chat is filed into a closed folder', async () => {
    localStorage.removeItem(FOLDER_OPEN_KEY);
    const probe = renderSidebar();
    await listed(probe);
    // Another chat already lives in the closed top-level folder "Work".
    const other = await act(() => storedChat(probe.storage!, 'Other'));
    act(() => probe.storage!.selectChat(null));
    await act(() => probe.storage!.moveChatToFolder(other.id, ['Work']));
    await waitFor(() => expect(folderRow('Work')).not.toBeNull());
    expect(within(folderRow('Work')!).getByTestId('folder-toggle')).toHaveAttribute(
      'aria-expanded',
      'false',
    );

    // The open chat is filed into Work / Reports: both folders open and the chat stays in sight.
    const open = await act(() => storedChat(probe.storage!, 'Quarterly figures'));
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
    await listed(probe);
    const chat = await act(() => storedChat(probe.storage!, 'Tides'));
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

describe('a chat row in Chinese', () => {
  afterEach(() => localStorage.removeItem('quorvel.locale'));

  it('draws the untitled placeholder in Chinese and Rename starts from the title', async () => {
    localStorage.setItem('quorvel.locale', 'zh-CN');
    const probe = renderSidebar();
    await listed(probe);
    const untitled = await act(() => storedChat(probe.storage!, 'New chat'));
    const row = await waitFor(() => {
      const found = document.querySelector<HTMLElement>(
        `[data-testid="chat-row"][data-chat-id="${untitled.id}"]`,
      );
      expect(found).not.toBeNull();
      return found!;
    });
    await waitFor(() =>
      expect(within(row).getByTestId('chat-row-title')).toHaveTextContent('新对话'),
    );

    const titled = await act(() => storedChat(probe.storage!, 'Tides'));
    const titledRow = await waitFor(() => {
      const found = document.querySelector<HTMLElement>(
        `[data-testid="chat-row"][data-chat-id="${titled.id}"]`,
      );
      expect(found).not.toBeNull();
      return found!;
    });
    fireEvent.contextMenu(titledRow, { clientX: 20, clientY: 20 });
    fireEvent.click(within(await screen.findByTestId('chat-menu')).getByText('重命名'));
    expect(await screen.findByTestId('app-prompt-input')).toHaveValue('Tides');
  });
});

describe('new chats from the sidebar', () => {
  it('stay drafts until their first send, and the folder the sidebar chose is the one the send files them in', async () => {
    const probe = renderSidebar();
    await listed(probe);
    const filed = await act(() => storedChat(probe.storage!, 'Filed'));
    await act(() => probe.storage!.moveChatToFolder(filed.id, ['Work']));
    await waitFor(() => expect(folderRow('Work')).not.toBeNull());
    const before = probe.storage!.summaries!.length;

    fireEvent.click(within(folderRow('Work')!).getAllByTestId('folder-label')[0]!);
    expect(probe.chatState!.getState().newChatTargetCategoryPath).toEqual(['Work']);
    for (let i = 0; i < 3; i += 1) fireEvent.click(screen.getByTestId('new-chat'));
    await act(async () => {
      await probe.storage!.refreshSessions();
    });
    expect(probe.storage!.summaries!.length).toBe(before);
  });
});

describe('folder sidebar while the list is still being read', () => {
  afterEach(() => {
    delete window.__QUORVEL_SHELL__;
    delete window.__QUORVEL_DESKTOP__;
  });

  const chat = (id: string, title: string, updatedAt: number, folder?: string) => ({
    id,
    title,
    updatedAt,
    preview: '',
    expiresAt: null,
    ...(folder ? { categoryPath: [folder] } : {}),
  });
  const NEWEST = [chat('n1', 'Newest', 9), chat('n2', 'Budget', 8, 'Work')];
  const OLDER = [
    chat('o1', 'Old taxes', 3),
    chat('o2', 'Plans', 2, 'Work'),
    chat('o3', 'Memo', 1, 'Work'),
  ];

  /** A host whose later pages wait until `release` is called. */
  function pagedHost() {
    const held: (() => void)[] = [];
    const shell = installFakeShell({
      desktop_get_chat_root: () => '/home/u/Chats',
      desktop_list_chat_summaries: () => [...NEWEST, ...OLDER],
      desktop_list_chat_summary_page: (args) =>
        args.cursor === null
          ? { summaries: NEWEST, offset: 0, next: 'L:2' }
          : new Promise((resolve) =>
              held.push(() => resolve({ summaries: OLDER, offset: 2, next: null })),
            ),
      desktop_delete_chat: () => null,
    });
    const release = () => held.splice(0).forEach((go) => go());
    return { shell, release, waiting: () => held.length };
  }

  it('draws the newest chats first and holds back counts and search verdicts until the rest', async () => {
    const host = pagedHost();
    const probe = renderSidebar();
    await waitFor(() => expect(probe.storage?.summaries?.map((s) => s.id)).toEqual(['n1', 'n2']));
    expect(probe.storage!.summariesComplete).toBe(false);
    expect(screen.getByText('Newest')).toBeInTheDocument();
    expect(within(folderRow('Work')!).queryByText('1')).toBeNull();
    expect(screen.getByTestId('auto-organize')).toBeDisabled();
    fireEvent.change(screen.getByTestId('sidebar-search'), { target: { value: 'taxes' } });
    expect(await screen.findByTestId('sidebar-search-reading')).toBeInTheDocument();
    expect(screen.queryByTestId('sidebar-no-matches')).toBeNull();

    await waitFor(() => expect(host.waiting()).toBe(1));
    act(() => host.release());
    expect(await screen.findByText('Old taxes')).toBeInTheDocument();
    expect(screen.queryByTestId('sidebar-search-reading')).toBeNull();
    expect(probe.storage!.summariesComplete).toBe(true);
    fireEvent.change(screen.getByTestId('sidebar-search'), { target: { value: '' } });
    await waitFor(() => expect(within(folderRow('Work')!).getByText('3')).toBeInTheDocument());
    expect(screen.getByTestId('auto-organize')).toBeEnabled();

    // Listing again keeps the whole list shown until the new one is in.
    let again: Promise<void> = Promise.resolve();
    act(() => {
      again = probe.storage!.refreshSessions();
    });
    await waitFor(() => expect(host.waiting()).toBe(1));
    expect(probe.storage!.summaries).toHaveLength(5);
    await act(async () => {
      host.release();
      await again;
    });
  });

  it('deletes every chat of a folder, not only those shown so far', async () => {
    const host = pagedHost();
    const probe = renderSidebar();
    await waitFor(() => expect(folderRow('Work')).not.toBeNull());
    expect(probe.storage!.summariesComplete).toBe(false);
    fireEvent.contextMenu(within(folderRow('Work')!).getAllByTestId('folder-toggle')[0]!);
    fireEvent.click(await screen.findByText('Delete folder…'));
    fireEvent.click(await screen.findByText('Delete 3 conversations'));
    await waitFor(() =>
      expect(
        host.shell.calls.filter((c) => c.cmd === 'desktop_delete_chat').map((c) => c.args.chatId),
      ).toEqual(['n2', 'o2', 'o3']),
    );
  });
});

describe('folder sidebar with chats the host marks', () => {
  afterEach(() => {
    delete window.__QUORVEL_SHELL__;
    delete window.__QUORVEL_DESKTOP__;
  });

  const listed = [
    {
      id: 'broken',
      title: 'Broken chat',
      updatedAt: 3,
      preview: '(cannot be read)',
      expiresAt: null,
      folderKey: 'broken-chat',
      problem: 'The transcript is not UTF-8 text.',
    },
    { id: 'dup', title: 'Trip', updatedAt: 2, preview: 'Hi', expiresAt: null, folderKey: 'trip' },
    {
      id: 'dup',
      title: 'Trip',
      updatedAt: 1,
      preview: 'Hi',
      expiresAt: null,
      folderKey: 'trip (conflicted copy)',
    },
  ];

  it('marks an unreadable chat with its reason, tells copies apart and deletes only the copy named', async () => {
    const shell = installFakeShell({
      desktop_get_chat_root: () => '/home/u/Chats',
      desktop_list_chat_summaries: () => listed,
      desktop_list_chat_summary_page: () => ({ summaries: listed, offset: 0, next: null }),
      desktop_delete_chat: () => null,
    });
    const probe = renderSidebar();
    const rowsOf = (id: string) => [
      ...document.querySelectorAll<HTMLElement>(`[data-testid="chat-row"][data-chat-id="${id}"]`),
    ];
    await waitFor(() => expect(rowsOf('dup')).toHaveLength(2), { timeout: 5000 });

    const [broken] = rowsOf('broken');
    expect(within(broken!).getByTestId('chat-row-problem-mark')).toBeInTheDocument();
    expect(within(broken!).getByTestId('chat-row-problem')).toHaveTextContent(
      'The transcript is not UTF-8 text.',
    );
    fireEvent.click(broken!);
    expect(probe.storage!.activeChatId).toBeNull();

    expect(
      rowsOf('dup').map((row) => within(row).getByTestId('chat-row-folder').textContent),
    ).toEqual(['trip', 'trip (conflicted copy)']);
    fireEvent.contextMenu(rowsOf('dup')[1]!);
    fireEvent.click(await screen.findByText('Delete'));
    await screen.findByText('Delete this chat?', undefined, { timeout: 5000 });
    fireEvent.click(screen.getAllByText('Delete').at(-1)!);
    await waitFor(() =>
      expect(shell.calls.filter((c) => c.cmd === 'desktop_delete_chat').map((c) => c.args)).toEqual(
        [{ chatId: 'dup', folderKey: 'trip (conflicted copy)' }],
      ),
    );
  });

  it('renames and moves an unreadable chat by the folder the listing named', async () => {
    const shell = installFakeShell({
      desktop_get_chat_root: () => '/home/u/Chats',
      desktop_list_chat_summaries: () => listed,
      desktop_list_chat_summary_page: () => ({ summaries: listed, offset: 0, next: null }),
      desktop_touch_chat_meta: () => null,
      desktop_set_chat_category_path: () => null,
    });
    renderSidebar();
    const brokenRow = async () => {
      await waitFor(
        () =>
          expect(
            document.querySelector('[data-testid="chat-row"][data-chat-id="broken"]'),
          ).not.toBeNull(),
        { timeout: 5000 },
      );
      return document.querySelector<HTMLElement>(
        '[data-testid="chat-row"][data-chat-id="broken"]',
      )!;
    };

    fireEvent.contextMenu(await brokenRow());
    fireEvent.click(await screen.findByText('Rename'));
    const box = await screen.findByDisplayValue('Broken chat', undefined, { timeout: 5000 });
    fireEvent.change(box, { target: { value: 'Kept notes' } });
    fireEvent.click(screen.getAllByText('Rename').at(-1)!);
    await waitFor(() =>
      expect(
        shell.calls.filter((c) => c.cmd === 'desktop_touch_chat_meta').map((c) => c.args),
      ).toEqual([{ chatId: 'broken', title: 'Kept notes', folderKey: 'broken-chat' }]),
    );

    fireEvent.contextMenu(await brokenRow());
    fireEvent.click(await screen.findByText('Move to folder…'));
    fireEvent.click(await screen.findByTestId('move-target-uncategorized'));
    await waitFor(() =>
      expect(
        shell.calls
          .filter((c) => c.cmd === 'desktop_set_chat_category_path')
          .map((c) => [c.args.chatId, c.args.folderKey]),
      ).toEqual([['broken', 'broken-chat']]),
    );
  });
});
