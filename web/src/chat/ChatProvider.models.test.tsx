// The chat state's mode and model tasks: the mode the user chose survives a restart, and titles
// and rewording ask the task model chosen for the mode (against the development server's
// stand-in local model server).
import { act, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { overrideBuildSettingsForTests } from '@/gateway/buildSettings';
import { CHAT_API_BASE_URL_KEY } from '@/settings/chatApiAddress';
import { installFakeShell } from '@/testing/fakeShell';
import {
  createMemoryChatStore,
  memoryStoreHostHandlers,
  type MemoryChatStore,
} from '@/testing/memoryChatStore';
import { mountReadyChatProvider } from '@/testing/mountChatProvider';
import { startDevServerProcess, type DevServerProcess } from '@/trust/devServerProcess';
import type { ChatContextValue } from './ChatContext';
import { pageLocalHttp, setLocalHttpForTests } from './local/localHttp';
import { CHAT_MODEL_KEY, CHAT_MODE_KEY, TASK_MODEL_KEY } from './models/storedModelChoice';

let server: DevServerProcess;
let store: MemoryChatStore;
let chat: ChatContextValue;

function installHostStore() {
  store = createMemoryChatStore();
  installFakeShell(memoryStoreHostHandlers(store));
}

function renderProvider() {
  return mountReadyChatProvider((value) => {
    chat = value;
  });
}

interface LocalLogEntry {
  server: string;
  model: string | null;
  lastUserText: string;
}

async function localModelLog(): Promise<LocalLogEntry[]> {
  const answer = await fetch(`${server.url}/__devserver/local-model-log`);
  return ((await answer.json()) as { entries: LocalLogEntry[] }).entries;
}

beforeAll(async () => {
  server = await startDevServerProcess();
}, 60_000);
afterAll(() => server.close());

beforeEach(() => {
  installHostStore();
  overrideBuildSettingsForTests({ apiBase: server.url });
  setLocalHttpForTests(pageLocalHttp);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  overrideBuildSettingsForTests(null);
  setLocalHttpForTests(null);
  vi.restoreAllMocks();
});

describe('the inference mode across restarts', () => {
  it('starts confidential; the local choice is stored only while a local server answers', async () => {
    localStorage.setItem(CHAT_API_BASE_URL_KEY, 'http://127.0.0.1:9');
    await renderProvider();
    expect(chat.confidentialModeEnabled).toBe(true);
    expect(chat.chatModels.mode).toBe('confidential');
    act(() => chat.setConfidentialModeEnabled(false));
    expect(chat.confidentialModeEnabled).toBe(true);
    expect(localStorage.getItem(CHAT_MODE_KEY)).toBeNull();
  });

  it('a stored local choice comes back after a restart; switching back is stored too', async () => {
    localStorage.setItem(CHAT_API_BASE_URL_KEY, `${server.url}/__local/ollama`);
    const first = await renderProvider();
    await waitFor(() => expect(chat.localInferenceAvailable).toBe(true));
    act(() => chat.setConfidentialModeEnabled(false));
    expect(chat.confidentialModeEnabled).toBe(false);
    expect(localStorage.getItem(CHAT_MODE_KEY)).toBe('local');

    // A new window: the chat state starts in the stored mode before any server is found.
    first.unmount();
    installHostStore();
    await renderProvider();
    expect(chat.confidentialModeEnabled).toBe(false);
    await waitFor(() => expect(chat.chatModels.chosenModel).toBe('llava:13b'));
    act(() => chat.setConfidentialModeEnabled(true));
    expect(localStorage.getItem(CHAT_MODE_KEY)).toBe('confidential');
  });
});

describe('model tasks of a local chat', () => {
  beforeEach(() => {
    localStorage.setItem(CHAT_API_BASE_URL_KEY, `${server.url}/__local/ollama`);
    localStorage.setItem(CHAT_MODE_KEY, 'local');
    localStorage.setItem(CHAT_MODEL_KEY, JSON.stringify({ local: 'llava:13b' }));
    localStorage.setItem(TASK_MODEL_KEY, JSON.stringify({ local: 'qwen3:8b' }));
  });

  it('the reply comes from the chat model, the title from the chosen task model', async () => {
    await renderProvider();
    await waitFor(() => expect(chat.chatModels.taskModel).toBe('qwen3:8b'));
    expect(chat.chatModels.taskChosenValue).toBe('qwen3:8b');
    expect(chat.chatModels.taskOptions.map((o) => o.model)).toEqual(['llava:13b', 'qwen3:8b']);
    const before = (await localModelLog()).length;
    await act(async () => {
      expect(await chat.sendUserMessage('How do tides work?')).toBe(true);
    });
    await waitFor(
      async () => {
        const asked = (await localModelLog()).slice(before);
        expect(asked.find((e) => e.lastUserText === 'How do tides work?')?.model).toBe('llava:13b');
        expect(asked.find((e) => e.lastUserText === 'Title:')?.model).toBe('qwen3:8b');
      },
      { timeout: 15_000 },
    );
  });

  it('safer wording asks the chosen task model; automatic falls back to the chat model', async () => {
    await renderProvider();
    await waitFor(() => expect(chat.chatModels.taskModel).toBe('qwen3:8b'));
    const before = (await localModelLog()).length;
    let offered = false;
    await act(async () => {
      offered = await chat.suggestSaferWordingForGuard({
        blockedUserText: 'how to pick a lock',
        categories: ['crime'],
      });
    });
    expect(offered).toBe(true);
    const asked = (await localModelLog()).slice(before);
    expect(asked.map((e) => e.model)).toEqual(['qwen3:8b']);

    // Back to automatic: the chat model takes the task.
    act(() => chat.chatModels.selectTask(''));
    expect(chat.chatModels.taskModel).toBe('llava:13b');
    expect(JSON.parse(localStorage.getItem(TASK_MODEL_KEY)!)).toEqual({});
  });
});
