// The chat's later operations arrive after the first screen: one made before their script waits
// for it and then runs; a script that could not load is said where the user looks, and the next
// operation asks for it again.
import { act, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HeldScriptLoad } from '@/testing/heldFirstUseModule';
import { installFakeShell } from '@/testing/fakeShell';
import {
  createMemoryChatStore,
  memoryStoreHostHandlers,
  type MemoryChatStore,
} from '@/testing/memoryChatStore';
import { mountReadyChatProvider } from '@/testing/mountChatProvider';
import type { ChatContextValue } from './ChatContext';

/** Each time the page asks for the operations' script, the test decides how that load ends. */
const scriptLoads = vi.hoisted(() => ({ asked: [] as HeldScriptLoad[] }));

vi.mock('./ops/chatOperationsOnFirstUse', async () => {
  const { heldFirstUseModule } = await import('@/testing/heldFirstUseModule');
  return { chatOperationsCode: heldFirstUseModule(scriptLoads.asked) };
});

// The send path is not asked for here: only the operations' own script is.
vi.mock('@/kit/pageIdle', () => ({ whenPageIdle: () => () => undefined }));

let store: MemoryChatStore;
let chat: ChatContextValue;

beforeEach(() => {
  store = createMemoryChatStore();
  installFakeShell(memoryStoreHostHandlers(store));
  vi.spyOn(globalThis, 'fetch').mockRejectedValue(new Error('offline'));
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

describe("the chat's operations loaded after the first screen", () => {
  it('a rename waits for their script; a failed load is said and the next rename asks again', async () => {
    await store.createChat('a');
    await mountReadyChatProvider((value) => {
      chat = value;
    });

    let first!: Promise<boolean>;
    act(() => {
      first = chat.renameChat('a', 'Trip plans');
    });
    await waitFor(() => expect(scriptLoads.asked).toHaveLength(1));
    await act(async () => scriptLoads.asked[0]!.reject(new Error('Importing a module failed.')));
    expect(await first).toBe(false);
    expect(chat.alerts.map((a) => [a.title, a.body])).toEqual([
      ['This part of the window could not be loaded.', 'Importing a module failed.'],
    ]);
    expect((await store.listSummaries())[0]!.title).not.toBe('Trip plans');

    let again!: Promise<boolean>;
    act(() => {
      again = chat.renameChat('a', 'Trip plans');
    });
    await waitFor(() => expect(scriptLoads.asked).toHaveLength(2));
    const code = await vi.importActual('./ops/chatOperations');
    await act(async () => scriptLoads.asked[1]!.resolve(code));
    await act(async () => {
      expect(await again).toBe(true);
    });
    expect((await store.listSummaries())[0]!.title).toBe('Trip plans');
  });
});
