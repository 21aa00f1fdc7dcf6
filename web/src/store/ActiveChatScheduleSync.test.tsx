import 'fake-indexeddb/auto';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useContext } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '@/auth/AuthContext';
import { ChatProvider } from '@/chat/ChatProvider';
import { Composer } from '@/chat/composer/Composer';
import { ChatStateContext } from '@/chat/state/ChatStateContext';
import type { ChatStateApi } from '@/chat/state/chatState';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { ACTIVE_CHAT_SYNC_MS, ActiveChatScheduleSync } from './ActiveChatScheduleSync';
import { ChatStorageContext, useChatStorage, type ChatStorageValue } from './ChatStorageContext';
import { ChatStorageProvider } from './ChatStorageProvider';
import type { ChatStore } from './chatStore';
import type { SyncResult } from './scheduledSync';

// The sync itself (gateway, state, appending) has its own tests: here each run answers what the
// test says, and may write into the store as a finished run would.
const runs = vi.hoisted(() => ({
  next: [] as ((store: ChatStore, chatId: string) => Promise<number>)[],
  chats: [] as string[],
}));
vi.mock('./scheduledSync', () => ({
  syncScheduledRuns: async (store: ChatStore, _client: unknown, chatId: string) => {
    runs.chats.push(chatId);
    const appended = (await runs.next.shift()?.(store, chatId)) ?? 0;
    return { messagesAppended: appended, recurringEnqueued: 0 } as Partial<SyncResult>;
  },
}));

beforeEach(() => {
  runs.next = [];
  runs.chats = [];
});

describe('the open chat’s scheduled sync', () => {
  afterEach(() => vi.useRealTimers());

  it('runs at once and every minute while signed in, and names the chat when results were appended', async () => {
    vi.useFakeTimers();
    const appendedTo = vi.fn();
    const refreshSessions = vi.fn(async () => undefined);
    const storage = {
      activeChatId: 'chat-1',
      chatStorage: {} as ChatStore,
      refreshSessions,
    } as unknown as ChatStorageValue;
    runs.next = [async () => 1, async () => 0, async () => 2];
    const view = (signedIn: boolean) => (
      <LocaleProvider>
        <AuthContext.Provider value={{ signedIn } as AuthContextValue}>
          <ChatStorageContext.Provider value={storage}>
            <ActiveChatScheduleSync onAppended={appendedTo} />
          </ChatStorageContext.Provider>
        </AuthContext.Provider>
      </LocaleProvider>
    );
    const { rerender } = render(view(true));
    await act(async () => undefined);
    expect(appendedTo.mock.calls).toEqual([['chat-1']]);
    await act(async () => vi.advanceTimersByTimeAsync(ACTIVE_CHAT_SYNC_MS));
    expect(runs.chats).toHaveLength(2);
    expect(appendedTo).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTimeAsync(ACTIVE_CHAT_SYNC_MS));
    expect(appendedTo.mock.calls).toEqual([['chat-1'], ['chat-1']]);
    expect(refreshSessions).toHaveBeenCalledTimes(2);

    // Signed out, nothing is synced any more.
    rerender(view(false));
    await act(async () => vi.advanceTimersByTimeAsync(3 * ACTIVE_CHAT_SYNC_MS));
    expect(runs.chats).toHaveLength(3);
  });
});

describe('a scheduled result appended to the open chat', () => {
  function renderChat() {
    const probe: { storage: ChatStorageValue | null; chatState: ChatStateApi | null } = {
      storage: null,
      chatState: null,
    };
    function Probe() {
      probe.storage = useChatStorage();
      probe.chatState = useContext(ChatStateContext)?.store ?? null;
      return null;
    }
    // Signed in for good: no session check may sign the test out.
    const signedIn = { signedIn: true, accessToken: 'token', user: { id: 'u1' } };
    renderWithProviders(
      <AuthContext.Provider value={signedIn as AuthContextValue}>
        <ChatStorageProvider>
          <ChatProvider>
            <Probe />
            <Composer />
          </ChatProvider>
        </ChatStorageProvider>
      </AuthContext.Provider>,
    );
    return probe;
  }

  const shownTexts = (probe: { chatState: ChatStateApi | null }) =>
    probe
      .chatState!.getState()
      .transcript.get()
      .map((m) => m.content);

  it('is shown without reopening the chat, and the composer keeps its text', async () => {
    const probe = renderChat();
    await waitFor(() => expect(probe.storage?.summaries).not.toBeNull(), { timeout: 5_000 });
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    runs.next = [
      async (store, chatId) => {
        await released;
        await store.addMessage(chatId, {
          role: 'assistant',
          content: '[Scheduled: Digest]\n\nThree new papers.',
          timestamp: Date.now(),
        });
        return 1;
      },
    ];
    const store = probe.storage!.chatStorage;
    const chat = await store.createChat(crypto.randomUUID());
    await store.addMessage(chat.id, {
      role: 'user',
      content: 'What is new?',
      timestamp: Date.now() - 1_000,
    });
    await act(async () => {
      await probe.storage!.refreshSessions();
      probe.storage!.selectChat(chat.id);
    });
    await waitFor(() => expect(shownTexts(probe)).toEqual(['What is new?']), { timeout: 5_000 });
    await waitFor(() => expect(runs.chats).toEqual([chat.id]), { timeout: 5_000 });
    const box = screen.getByTestId('composer-input') as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: 'half a thought' } });

    await act(async () => release());
    await waitFor(
      () =>
        expect(shownTexts(probe)).toEqual([
          'What is new?',
          '[Scheduled: Digest]\n\nThree new papers.',
        ]),
      { timeout: 5_000 },
    );
    expect(box.value).toBe('half a thought');
    expect(probe.chatState!.getState().activeId).toBe(chat.id);
  });
});
