import 'fake-indexeddb/auto';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderWithProviders } from '@/testing/renderWithProviders';
import type { SettingsFocus } from '@/chat/ChatContext';
import type { ChatApiConfigCheck } from '@/settings/chatApiAddress';
import type { TaskCompletion } from './autoCategorize';
import { AutoOrganizePanel, type SidebarNotice } from './AutoOrganizePanel';
import { useChatStorage } from './ChatStorageContext';
import type { TaskModelSlot } from './useFolderOrganizer';
import { ChatStorageProvider } from './ChatStorageProvider';
import { FoldersIntroCard } from './FoldersIntroCard';
import { FOLDERS_INTRO_KEY } from './sidebarStorage';
import { WEB_CHAT_DB_NAME } from './webChatStore';

afterEach(async () => {
  window.localStorage.clear();
  await new Promise<void>((resolve) => {
    const request = indexedDB.deleteDatabase(WEB_CHAT_DB_NAME);
    request.onsuccess = () => resolve();
    request.onerror = () => resolve();
  });
});

// Seeding writes to the database through the provider; a loaded machine can take a while.
const SEEDED = { timeout: 10_000 };

const CHATS = [
  { title: 'Kyoto trip', prompt: 'Plan three days in Kyoto with temples and food markets' },
  { title: 'Taxes', prompt: 'Which forms do I need for a freelance income this year?' },
];

/** Two chats with a prompt and a reply each, and a task model once "arm" is pressed. */
function Harness({
  complete,
  notices,
  checkApiConfig,
  promptApiConfig,
  onOpenSettings,
}: {
  complete: TaskCompletion;
  notices: SidebarNotice[];
  checkApiConfig?: () => ChatApiConfigCheck;
  promptApiConfig?: TaskModelSlot['promptApiConfig'];
  onOpenSettings?: (focus: SettingsFocus) => void;
}) {
  const storage = useChatStorage();
  useEffect(() => {
    void (async () => {
      for (const [i, chat] of CHATS.entries()) {
        const { id } = await storage.chatStorage.createChat();
        await storage.chatStorage.touchChatMeta(id, chat.title);
        await storage.chatStorage.addMessage(id, {
          role: 'user',
          content: chat.prompt,
          timestamp: i * 10 + 1,
        });
        await storage.chatStorage.addMessage(id, {
          role: 'assistant',
          content: 'ok',
          timestamp: i * 10 + 2,
        });
      }
      await storage.refreshSessions();
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- seeded once
  }, []);
  return (
    <>
      <button
        type="button"
        data-testid="arm"
        onClick={() =>
          storage.registerTaskModel({
            complete,
            hasModel: () => true,
            checkApiConfig,
            promptApiConfig,
          })
        }
      />
      <button
        type="button"
        data-testid="file-after-reply"
        onClick={() =>
          void Promise.all(
            (storage.summaries ?? []).map((s) => storage.autoCategorizeAfterReply(s.id)),
          )
        }
      />
      <output data-testid="paths">
        {(storage.summaries ?? [])
          .map((s) => `${s.title}:${(s.categoryPath ?? []).join('/')}`)
          .sort()
          .join(',')}
      </output>
      <AutoOrganizePanel onNotice={(n) => notices.push(n)} onOpenSettings={onOpenSettings} />
    </>
  );
}

describe('Auto-organize in the sidebar', () => {
  it('needs a task model, then files each chat and sums up what failed', async () => {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const complete = vi.fn(async (prompt: string) => {
      await gate;
      if (prompt.includes('title: Taxes')) throw new Error('engine busy');
      return '{"segments": ["Travel"]}';
    });
    const notices: SidebarNotice[] = [];
    renderWithProviders(
      <ChatStorageProvider>
        <Harness complete={complete} notices={notices} />
      </ChatStorageProvider>,
    );
    await waitFor(
      () => expect(screen.getByTestId('paths')).toHaveTextContent('Kyoto trip:,Taxes:'),
      SEEDED,
    );

    fireEvent.click(screen.getByTestId('auto-organize'));
    expect(screen.getByTestId('auto-organize-dialog')).toHaveTextContent('(2 total)');
    expect(screen.getByTestId('auto-organize-need-model')).toBeInTheDocument();
    expect(screen.getByTestId('auto-organize-start')).toBeDisabled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByTestId('auto-organize-dialog')).toBeNull();

    fireEvent.click(screen.getByTestId('arm'));
    fireEvent.click(screen.getByTestId('auto-organize'));
    fireEvent.click(screen.getByTestId('auto-organize-start'));
    expect(await screen.findByTestId('auto-organize-progress')).toHaveTextContent(
      'Organizing… 1/2',
    );
    release();
    await waitFor(() =>
      expect(screen.getByTestId('paths')).toHaveTextContent('Kyoto trip:Travel,Taxes:'),
    );
    await waitFor(() => expect(notices).toHaveLength(1));
    expect(notices[0]).toEqual({
      title: 'Auto-organize finished',
      body: '1 of 2 updated. Some issues: Taxes: engine busy.',
    });
    expect(screen.queryByTestId('auto-organize-progress')).toBeNull();
  });

  it.each([
    [
      'local',
      'remote_host_not_allowed',
      'Only loopback or LAN hosts are allowed for local inference (not public cloud APIs).',
    ],
    ['hosted', 'scheme_not_allowed', 'Enter a valid http(s) URL (e.g. http://192.168.1.10:11434).'],
  ] as const)(
    'an unusable %s chat API address (%s) files nothing and opens its settings',
    async (route, reason, body) => {
      const complete = vi.fn(() => Promise.resolve('{"segments": ["Travel"]}'));
      const notices: SidebarNotice[] = [];
      const opened: SettingsFocus[] = [];
      renderWithProviders(
        <ChatStorageProvider>
          <Harness
            complete={complete}
            notices={notices}
            checkApiConfig={() => ({ ok: false, reason, route })}
            onOpenSettings={(focus) => opened.push(focus)}
          />
        </ChatStorageProvider>,
      );
      await waitFor(() => expect(screen.getByTestId('paths')).toHaveTextContent('Taxes:'), SEEDED);
      fireEvent.click(screen.getByTestId('arm'));
      fireEvent.click(screen.getByTestId('auto-organize'));
      fireEvent.click(screen.getByTestId('auto-organize-start'));
      await waitFor(() => expect(notices).toHaveLength(1));
      expect(notices[0]).toEqual({ title: 'Chat API not configured', body });
      expect(opened).toEqual([{ category: 'inference', sub: route }]);
      expect(complete).not.toHaveBeenCalled();
    },
  );

  it('filing after a reply with an unusable chat API address asks for the configuration', async () => {
    const complete = vi.fn(() => Promise.resolve('{"segments": ["Travel"]}'));
    const prompted: unknown[] = [];
    const unusable = { ok: false, reason: 'remote_host_not_allowed', route: 'local' } as const;
    renderWithProviders(
      <ChatStorageProvider>
        <Harness
          complete={complete}
          notices={[]}
          checkApiConfig={() => unusable}
          promptApiConfig={(config) => prompted.push(config)}
        />
      </ChatStorageProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('paths')).toHaveTextContent('Taxes:'), SEEDED);
    fireEvent.click(screen.getByTestId('arm'));
    fireEvent.click(screen.getByTestId('file-after-reply'));
    await waitFor(() => expect(prompted).toEqual([unusable, unusable]));
    expect(complete).not.toHaveBeenCalled();
    expect(screen.getByTestId('paths')).toHaveTextContent('Kyoto trip:,Taxes:');
  });

  it('stops between chats', async () => {
    const complete = vi.fn(() => Promise.resolve('{"segments": ["Travel"]}'));
    const notices: SidebarNotice[] = [];
    renderWithProviders(
      <ChatStorageProvider>
        <Harness complete={complete} notices={notices} />
      </ChatStorageProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('paths')).toHaveTextContent('Taxes:'), SEEDED);
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    complete.mockImplementationOnce(() => gate.then(() => '{"segments": ["Finance"]}'));
    fireEvent.click(screen.getByTestId('arm'));
    fireEvent.click(screen.getByTestId('auto-organize'));
    fireEvent.click(screen.getByTestId('auto-organize-start'));
    fireEvent.click(await screen.findByText('Stop'));
    release();
    await waitFor(() => expect(screen.queryByTestId('auto-organize-progress')).toBeNull());
    await waitFor(() => expect(screen.getByTestId('paths').textContent).toMatch(/Finance/));
    expect(complete).toHaveBeenCalledTimes(1);
  });
});

describe('folders introduction', () => {
  it('shows once in the browser until acknowledged', () => {
    const first = renderWithProviders(<FoldersIntroCard />);
    expect(screen.getByTestId('folders-intro')).toHaveTextContent(
      'Folders keep your chats in order',
    );
    fireEvent.click(screen.getByText('Got it'));
    expect(screen.queryByTestId('folders-intro')).toBeNull();
    expect(window.localStorage.getItem(FOLDERS_INTRO_KEY)).toBe('1');
    first.unmount();
    renderWithProviders(<FoldersIntroCard />);
    expect(screen.queryByTestId('folders-intro')).toBeNull();
  });
});
