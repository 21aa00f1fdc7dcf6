// The send path's script arrives after the first frame: a send made before it waits for it and
// then goes, once; a script that could not load is reported on the send and asked for again by
// the next one.
import { act, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HeldScriptLoad } from '@/testing/heldFirstUseModule';
import { installFakeShell, type FakeShell } from '@/testing/fakeShell';
import {
  createMemoryChatStore,
  memoryStoreHostHandlers,
  type MemoryChatStore,
} from '@/testing/memoryChatStore';
import { mountReadyChatProvider } from '@/testing/mountChatProvider';
import type { ChatContextValue } from './ChatContext';

/** Each time the page asks for the send path's script, the test decides how that load ends. */
const scriptLoads = vi.hoisted(() => ({ asked: [] as HeldScriptLoad[] }));

vi.mock('./turn/sendPathOnFirstUse', async () => {
  const { heldFirstUseModule } = await import('@/testing/heldFirstUseModule');
  return { sendPathCode: heldFirstUseModule(scriptLoads.asked) };
});

let store: MemoryChatStore;
let shell: FakeShell;
let chat: ChatContextValue;

const userTexts = () =>
  [...store.chats.values()].flatMap((c) =>
    c.messages.filter((m) => m.role === 'user').map((m) => m.content),
  );

beforeEach(() => {
  store = createMemoryChatStore();
  shell = installFakeShell(memoryStoreHostHandlers(store));
  vi.spyOn(globalThis, 'fetch').mockRejectedValue(new Error('offline'));
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

describe('the send path loaded after the first frame', () => {
  it('a send waits for its script and goes once; a failed load is reported and retried by the next send', async () => {
    await mountReadyChatProvider((value) => {
      chat = value;
    });
    // Nothing runs and nothing is queued before the script is there.
    expect(chat.isSending).toBe(false);
    expect(chat.queuedUserMessageCount).toBe(0);
    expect(chat.streamingChatId).toBeNull();
    act(() => chat.stopGeneration());
    // The page asks for the script once its first screen is drawn and it is idle, without a send.
    await waitFor(() => expect(scriptLoads.asked).toHaveLength(1), { timeout: 5_000 });

    let first!: Promise<boolean>;
    act(() => {
      first = chat.sendUserMessage('first question');
    });
    await act(async () => scriptLoads.asked[0]!.reject(new Error('Importing a module failed.')));
    expect(await first).toBe(false);
    expect(chat.alerts.map((a) => [a.title, a.body])).toEqual([
      ['Send failed (before or after API)', 'Importing a module failed.'],
    ]);
    expect(shell.calls.some((c) => c.cmd === 'desktop_create_chat')).toBe(false);

    // The next send asks for the script again; a second send made meanwhile waits behind it.
    let again!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      again = chat.sendUserMessage('first question');
      second = chat.sendUserMessage('second question');
    });
    await waitFor(() => expect(scriptLoads.asked).toHaveLength(2));
    expect(shell.calls.some((c) => c.cmd === 'desktop_create_chat')).toBe(false);
    const code = await vi.importActual('./turn/sendPath');
    await act(async () => scriptLoads.asked[1]!.resolve(code));
    await act(async () => {
      expect(await again).toBe(true);
      expect(await second).toBe(true);
    });
    await waitFor(() => expect(userTexts()).toEqual(['first question', 'second question']), {
      timeout: 15_000,
    });
    await waitFor(() => expect(chat.isSending).toBe(false), { timeout: 15_000 });
    expect(userTexts()).toEqual(['first question', 'second question']);
    expect(scriptLoads.asked).toHaveLength(2);
  });
});
