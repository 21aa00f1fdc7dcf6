import { errorReply } from './turn/replyRepair';
import { act, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '@/testing/fakeShell';
import {
  createMemoryChatStore,
  memoryStoreHostHandlers,
  type MemoryChatStore,
} from '@/testing/memoryChatStore';
import { DIAGNOSTICS_STORAGE_KEY, readDiagnosticsEntries } from '@/diagnostics/diagnosticsLog';
import { mountChatProvider, mountReadyChatProvider } from '@/testing/mountChatProvider';
import type { ChatContextValue } from './ChatContext';
import { CHAT_MODE_KEY } from './models/storedModelChoice';

let store: MemoryChatStore;
let shell: FakeShell;
let chat: ChatContextValue;

/** The host's chat commands answered from a store in memory. */
function installHostStore() {
  store = createMemoryChatStore();
  shell = installFakeShell(memoryStoreHostHandlers(store));
}

const keepChat = (value: ChatContextValue) => {
  chat = value;
};

function mountProvider() {
  mountChatProvider(keepChat);
}

async function renderProvider() {
  await mountReadyChatProvider(keepChat);
}

async function seedChat(id: string, texts: string[] = ['hello', 'Hi.']) {
  await store.createChat(id);
  let t = 1;
  for (const [i, content] of texts.entries())
    await store.addMessage(id, {
      role: i % 2 === 0 ? 'user' : 'assistant',
      content,
      timestamp: t++,
    });
}

beforeEach(() => {
  installHostStore();
  vi.spyOn(globalThis, 'fetch').mockRejectedValue(new Error('offline'));
});

afterEach(() => {
  vi.restoreAllMocks();
  delete (window as { __QUORVEL_SHELL__?: unknown }).__QUORVEL_SHELL__;
  delete (window as { __QUORVEL_DESKTOP__?: unknown }).__QUORVEL_DESKTOP__;
});

describe('chat state', () => {
  it('opens the storage gate and lists the stored chats', async () => {
    await seedChat('a');
    await renderProvider();
    expect(chat.desktopChatDataPath).toBe('/chats');
    await waitFor(() => expect(chat.summaries.map((s) => s.id)).toEqual(['a']));
  });

  it('a root the host cannot give leaves the gate asking for a folder', async () => {
    shell.handlers.set('desktop_get_chat_root', () => null);
    shell.handlers.set('desktop_ensure_chat_root', () => {
      throw 'permission denied';
    });
    mountProvider();
    await waitFor(() => expect(chat.desktopStorageGate).toBe('needs_folder'));
  });

  it('createChat twice keeps the same empty draft; removing the active draft deselects it and touches no store', async () => {
    await renderProvider();
    act(() => chat.createChat());
    const first = chat.activeId;
    act(() => chat.createChat());
    expect(chat.activeId).toBe(first);
    expect(chat.isDraftChat(first!)).toBe(true);
    const calls = shell.calls.length;
    await act(async () => {
      expect(await chat.removeChat(first!)).toBe(true);
    });
    expect(chat.activeId).toBeNull();
    expect(shell.calls.slice(calls).some((c) => c.cmd === 'desktop_delete_chat')).toBe(false);
  });

  it('selecting A and then B before A loads shows only B', async () => {
    await seedChat('a', ['from a', 'A.']);
    await seedChat('b', ['from b', 'B.']);
    await renderProvider();
    let releaseA!: () => void;
    const slowA = new Promise<void>((r) => (releaseA = r));
    shell.handlers.set('desktop_get_chat_messages', async (args) => {
      if (args.chatId === 'a') await slowA;
      return store.getMessages(String(args.chatId));
    });
    act(() => chat.selectChat('a'));
    act(() => chat.selectChat('b'));
    await waitFor(() =>
      expect(chat.transcript.get().map((m) => m.content)).toEqual(['from b', 'B.']),
    );
    await act(async () => releaseA());
    expect(chat.transcript.get().map((m) => m.content)).toEqual(['from b', 'B.']);
  });

  it('opening a chat repairs a reply left empty by an earlier run', async () => {
    await seedChat('a', ['question', '']);
    await renderProvider();
    act(() => chat.selectChat('a'));
    await waitFor(() =>
      expect(chat.transcript.get()[1]!.content).toBe(
        errorReply('Reply was interrupted (app closed or send failed before completion).'),
      ),
    );
  });

  it('rename refuses blanks and titles over 72 characters', async () => {
    await seedChat('a');
    await renderProvider();
    await act(async () => {
      expect(await chat.renameChat('a', '   ')).toBe(false);
      expect(await chat.renameChat('a', 'x'.repeat(73))).toBe(false);
      expect(await chat.renameChat('a', '  Trip plans ')).toBe(true);
    });
    expect(chat.alerts.map((a) => [a.title, a.body])).toEqual([
      ['Invalid title', 'Enter a non-empty name.'],
      ['Title too long', 'Use at most 72 characters.'],
    ]);
    expect(chat.summaries[0]!.title).toBe('Trip plans');
  });

  it('removeChats of three with one failure shows the partial-failure counts', async () => {
    for (const id of ['a', 'b', 'c']) await seedChat(id);
    await renderProvider();
    shell.handlers.set('desktop_delete_chat', (args) => {
      if (args.chatId === 'b') throw 'chat folder is busy';
      return store.deleteChat(String(args.chatId));
    });
    let result!: { deleted: number; failed: number };
    await act(async () => {
      result = await chat.removeChats(['a', ' b', 'c', 'a']);
    });
    expect(result).toEqual({ deleted: 2, failed: 1 });
    expect(chat.alerts.at(-1)!.body).toBe('1 of 3 conversations could not be deleted.');
    expect(chat.summaries.map((s) => s.id)).toEqual(['b']);
  });

  it('a failed delete and a failed list reload reach the diagnostics log', async () => {
    for (const id of ['a', 'b']) await seedChat(id);
    await renderProvider();
    window.localStorage.removeItem(DIAGNOSTICS_STORAGE_KEY);
    shell.handlers.set('desktop_delete_chat', (args) => {
      if (args.chatId === 'b') throw 'chat folder is busy';
      return store.deleteChat(String(args.chatId));
    });
    for (const command of ['desktop_list_chat_summaries', 'desktop_list_chat_summary_page'])
      shell.handlers.set(command, () => {
        throw 'database is locked';
      });
    await act(async () => {
      await chat.removeChats(['a', 'b']);
    });
    const entries = readDiagnosticsEntries().map((e) => [e.level, e.message, e.detail]);
    expect(entries).toEqual(
      expect.arrayContaining([
        ['warn', 'deleting a chat failed', 'chat folder is busy'],
        ['warn', 'chat list reload failed', 'database is locked'],
        ['error', 'Could not delete chat', '1 of 2 conversations could not be deleted.'],
      ]),
    );
  });

  it('a draft keeps its search settings in memory only', async () => {
    await renderProvider();
    act(() => chat.createChat());
    act(() => chat.setThreadSearchEnabled(false));
    expect(chat.threadSearchEnabled).toBe(false);
    expect(shell.calls.some((c) => c.cmd === 'desktop_set_chat_search_enabled')).toBe(false);
  });
});

describe('composer notice state', () => {
  it('a send the local route cannot take waits for the notice; confidential instead resumes it', async () => {
    // The user chose the local route earlier; its server does not answer now.
    localStorage.setItem(CHAT_MODE_KEY, 'local');
    await renderProvider();
    await waitFor(() => expect(chat.chatModels.mode).toBe('local'));
    let taken = true;
    await act(async () => {
      taken = await chat.sendUserMessage('hello there');
    });
    expect(taken).toBe(false);
    expect(chat.localInferenceUnavailableNotice).toBe(true);
    expect(chat.hostedSetupGuidance).toBeNull();
    await act(async () => chat.resumeInterruptedSendWithConfidential());
    expect(chat.localInferenceUnavailableNotice).toBe(false);
    expect(chat.confidentialModeEnabled).toBe(true);
    expect(chat.chatModels.mode).toBe('confidential');
    // The kept send went on: its chat was created.
    await waitFor(() =>
      expect(shell.calls.some((c) => c.cmd === 'desktop_create_chat')).toBe(true),
    );
  });

  it('dismissing the notice forgets the kept send', async () => {
    localStorage.setItem(CHAT_MODE_KEY, 'local');
    await renderProvider();
    await waitFor(() => expect(chat.chatModels.mode).toBe('local'));
    await act(async () => void (await chat.sendUserMessage('hello')));
    act(() => chat.dismissLocalInferenceUnavailable());
    expect(chat.localInferenceUnavailableNotice).toBe(false);
    await act(async () => chat.resumeInterruptedSendWithConfidential());
    expect(shell.calls.some((c) => c.cmd === 'desktop_create_chat')).toBe(false);
  });
});

describe('the route of a model task', () => {
  it.each([
    [
      'the confidential channel in confidential mode',
      'confidential',
      { ok: true, transport: 'hosted' },
    ],
    [
      'none in local mode without a server',
      'local',
      { ok: false, transport: 'local', baseUrl: '' },
    ],
  ])('is %s', async (_name, mode, route) => {
    localStorage.setItem(CHAT_MODE_KEY, mode);
    await renderProvider();
    await waitFor(() => expect(chat.chatModels.mode).toBe(mode));
    expect(chat.resolveInferenceTransportForOperation()).toMatchObject(route);
  });
});
