import 'fake-indexeddb/auto';
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ChatProvider } from '@/chat/ChatProvider';
import { FoldersSection } from '@/settings/FoldersSection';
import { installFakeShell, rejectWith } from '@/testing/fakeShell';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { storedChat } from '@/testing/storedChat';
import { SharedContext } from '@/sharedContext/sharedContext';
import { BrowserSharedContextStorage } from '@/sharedContext/sharedContextStorage';
import { setTurnContextSources } from '@/chat/turnContextSources';
import { useChatStorage, type ChatStorageValue } from './ChatStorageContext';
import { ChatStorageProvider } from './ChatStorageProvider';
import { StorageGateScreen } from './StorageGateScreen';

afterEach(() => {
  delete window.__QUORVEL_SHELL__;
  delete window.__QUORVEL_DESKTOP__;
});

function renderGate() {
  return renderWithProviders(
    <ChatStorageProvider>
      <StorageGateScreen>
        <ChatProvider>
          <div data-testid="screens" />
          <FoldersSection />
        </ChatProvider>
      </StorageGateScreen>
    </ChatStorageProvider>,
  );
}

describe('desktop folder gate', () => {
  it('a configured root opens the screens without making the default one', async () => {
    const shell = installFakeShell({ desktop_get_chat_root: () => '/home/u/Chats' });
    renderGate();
    await screen.findByTestId('screens');
    expect(screen.getByTestId('chat-data-path')).toHaveTextContent('/home/u/Chats');
    expect(shell.calls.map((c) => c.cmd)).not.toContain('desktop_ensure_chat_root');
  });

  it('no root: the default one is made', async () => {
    const shell = installFakeShell({
      desktop_get_chat_root: () => null,
      desktop_ensure_chat_root: () => '/home/u/Quorvel',
    });
    renderGate();
    await screen.findByTestId('screens');
    expect(shell.calls.map((c) => c.cmd)).toContain('desktop_ensure_chat_root');
  });

  it('a failing default root shows the folder screen, whose choice opens the screens', async () => {
    const shell = installFakeShell({
      desktop_get_chat_root: () => '',
      desktop_ensure_chat_root: rejectWith('Permission denied'),
      desktop_pick_chat_root: () => '/mnt/chats',
      desktop_set_chat_root: () => null,
    });
    renderGate();
    fireEvent.click(await screen.findByTestId('storage-gate-choose'));
    await screen.findByTestId('screens');
    expect(shell.calls.find((c) => c.cmd === 'desktop_set_chat_root')?.args).toEqual({
      path: '/mnt/chats',
      migrateFrom: null,
    });
  });

  it('changing a ready root asks whether to move the chats along', async () => {
    const shell = installFakeShell({
      desktop_get_chat_root: () => '/old',
      desktop_pick_chat_root: () => '/new',
      desktop_set_chat_root: () => null,
    });
    renderGate();
    fireEvent.click(await screen.findByTestId('folders-change'));
    fireEvent.click(await screen.findByTestId('app-confirm-ok'));
    await waitFor(() =>
      expect(shell.calls.find((c) => c.cmd === 'desktop_set_chat_root')?.args).toEqual({
        path: '/new',
        migrateFrom: '/old',
      }),
    );
    await waitFor(() => expect(screen.getByTestId('chat-data-path')).toHaveTextContent('/new'));
  });
});

describe('a folder keeps its shared context', () => {
  afterEach(() => setTurnContextSources(null));

  it.each([
    {
      change: 'renamed',
      run: (storage: ChatStorageValue) => storage.renameFolder(['Finance', 'Tax'], 'Taxes'),
      after: ['Finance', 'Taxes'],
    },
    {
      change: 'moved',
      run: (storage: ChatStorageValue) =>
        storage.moveFolderToFolder(['Finance', 'Tax'], ['Archive']),
      after: ['Archive', 'Tax'],
    },
  ])('when it is $change', async ({ run, after }) => {
    const sharedContext = new SharedContext(
      new BrowserSharedContextStorage(`shared-context-${Math.random()}`),
    );
    setTurnContextSources({ vault: null, sharedContext });
    await sharedContext.addItem(['Finance', 'Tax'], {
      kind: 'note',
      title: 'Rates',
      pinned: false,
      note: { body: '19%' },
    });
    let storage: ChatStorageValue | null = null;
    function Probe() {
      storage = useChatStorage();
      return <output data-testid="count">{storage.summaries?.length ?? 'none'}</output>;
    }
    renderWithProviders(
      <ChatStorageProvider>
        <Probe />
      </ChatStorageProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('count')).not.toHaveTextContent('none'));
    await act(() => storedChat(storage!, undefined, ['Finance', 'Tax']));

    const result = await act(async () => await run(storage!));
    expect(result.errors).toEqual([]);
    expect((await sharedContext.readPack(after))?.items.map((i) => i.note?.body)).toEqual(['19%']);
    expect(await sharedContext.readPack(['Finance', 'Tax'])).toBeNull();
  });
});
