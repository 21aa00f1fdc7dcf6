import { describe, expect, it, vi } from 'vitest';
import { MemoryMarkdownVolume } from '@/vault/markdownVolume';
import {
  autoCategorizeAfterReply,
  autoOrganizeIssues,
  runAutoOrganize,
  suggestRefinement,
} from './autoOrganize';
import { MarkdownChatStore } from './markdownChatStore';

const ids = [
  'a0000000-0000-4000-8000-000000000001',
  'b0000000-0000-4000-8000-000000000002',
  'c0000000-0000-4000-8000-000000000003',
] as const;

let clock = 1000;
let messageCounter = 0;
function newStore() {
  const volume = new MemoryMarkdownVolume();
  const store = new MarkdownChatStore(volume, {
    now: () => clock,
    newId: () => `d0000000-0000-4000-8000-${String((messageCounter += 1)).padStart(12, '0')}`,
  });
  return { store, volume };
}

async function chat(
  store: MarkdownChatStore,
  id: string,
  title: string,
  prompts: string[],
  reply = true,
) {
  await store.createChat(id);
  await store.touchChatMeta(id, title);
  for (const prompt of prompts) {
    clock += 10;
    await store.addMessage(id, { role: 'user', content: prompt, timestamp: clock });
    if (reply)
      await store.addMessage(id, { role: 'assistant', content: 'ok', timestamp: clock + 1 });
  }
}

/** A task model answering by conversation id. */
function model(answers: Record<string, string | Error>) {
  return vi.fn((_prompt: string, conversationId: string) => {
    const answer = answers[conversationId];
    if (answer instanceof Error) return Promise.reject(answer);
    return Promise.resolve(answer ?? '{"segments": []}');
  });
}

describe('runAutoOrganize', () => {
  it('files every chat not placed by hand, one at a time, and reports the rest', async () => {
    const { store, volume } = newStore();
    await chat(store, ids[0], 'Kyoto trip', ['Plan three days in Kyoto', 'And Nara?']);
    await chat(store, ids[1], 'Mystery', ['hm']);
    await chat(store, ids[2], 'Taxes', ['Which forms?']);
    await store.setChatCategoryPath(ids[1], ['Mine'], { manual: true });
    const complete = model({
      [`task-organize:${ids[0]}`]: '```json\n{"segments": ["Travel", "Japan", "Extra"]}\n```',
      [`task-organize:${ids[2]}`]: new Error('engine busy'),
    });
    const progress: Array<[number, number]> = [];
    const result = await runAutoOrganize({
      store,
      complete,
      signal: new AbortController().signal,
      onProgress: ({ current, total }) => progress.push([current, total]),
    });
    expect(result).toEqual({ applied: 1, errors: ['Taxes: engine busy'] });
    expect(progress).toEqual([
      [1, 3],
      [2, 3],
      [3, 3],
    ]);
    expect(complete).toHaveBeenCalledTimes(2);
    const kyoto = (await store.listSummaries()).find((s) => s.id === ids[0])!;
    expect(kyoto).toMatchObject({ categoryPath: ['Travel', 'Japan'], categoryAutoAtUserTurns: 2 });
    expect(kyoto.categoryPathManual).toBeUndefined();
    expect(await store.findFolderBasename(ids[0])).toBe('travel/japan/kyoto-trip--a00000');
    expect([...volume.dirs].filter((d) => d.startsWith('chats/mine'))).toEqual([
      'chats/mine',
      'chats/mine/mystery--b00000',
    ]);
  });

  it('reports a chat the model gives no folder and stops between chats when aborted', async () => {
    const { store } = newStore();
    await chat(store, ids[0], 'One', ['a']);
    await chat(store, ids[1], 'Two', ['b']);
    const controller = new AbortController();
    const complete = vi.fn(() => {
      controller.abort();
      return Promise.resolve('not json');
    });
    const result = await runAutoOrganize({
      store,
      complete,
      signal: controller.signal,
      onProgress: () => undefined,
    });
    expect(result).toEqual({ applied: 0, errors: ['Two: empty category'] });
    expect(complete).toHaveBeenCalledTimes(1);
  });

  it('cuts the issue list at six', () => {
    const errors = Array.from({ length: 8 }, (_, i) => `e${i}`);
    expect(autoOrganizeIssues(errors)).toEqual({ issues: 'e0; e1; e2; e3; e4; e5', more: 2 });
    expect(autoOrganizeIssues(['x'])).toEqual({ issues: 'x', more: 0 });
  });
});

describe('autoCategorizeAfterReply', () => {
  it.each([
    ['a ready chat', ['Compare index funds with bonds for a ten-year horizon'], false, null, true],
    ['two short prompts', ['hi', 'funds?'], false, null, true],
    ['one short prompt', ['hi'], false, null, false],
    ['a chat placed by hand this session', ['hi', 'funds?'], true, null, false],
    ['a chat placed by hand before', ['hi', 'funds?'], false, { manual: true }, false],
    ['a chat that already has a folder', ['hi', 'funds?'], false, { path: ['Old'] }, false],
  ] as const)('%s', async (_name, prompts, placedByHand, placed, files) => {
    const { store } = newStore();
    await chat(store, ids[0], 'Funds', [...prompts]);
    if (placed) {
      await store.setChatCategoryPath(
        ids[0],
        'path' in placed ? [...placed.path] : ['Mine'],
        'manual' in placed ? { manual: true } : { categoryAutoAtUserTurns: 1 },
      );
    }
    const complete = model({ [`task-organize:${ids[0]}`]: '{"segments": ["Finance"]}' });
    expect(await autoCategorizeAfterReply({ store, chatId: ids[0], complete, placedByHand })).toBe(
      files,
    );
    if (files) {
      expect((await store.listSummaries())[0]).toMatchObject({
        categoryPath: ['Finance'],
        categoryAutoAtUserTurns: prompts.length,
      });
    } else {
      expect(complete).not.toHaveBeenCalled();
    }
  });

  it('waits for a reply before filing', async () => {
    const { store } = newStore();
    await chat(
      store,
      ids[0],
      'Funds',
      ['Compare index funds with bonds for a ten-year horizon'],
      false,
    );
    const complete = model({});
    expect(
      await autoCategorizeAfterReply({ store, chatId: ids[0], complete, placedByHand: false }),
    ).toBe(false);
    expect(complete).not.toHaveBeenCalled();
  });
});

describe('suggestRefinement', () => {
  it.each([
    ['{"segments": []}', { kind: 'none' }],
    ['{"segments": ["travel "]}', { kind: 'same', path: ['travel'] }],
    [
      '{"segments": ["Travel", "Japan"]}',
      { kind: 'different', current: ['travel'], path: ['Travel', 'Japan'] },
    ],
  ])('answer %s', async (answer, outcome) => {
    const { store } = newStore();
    await chat(store, ids[0], 'Kyoto', ['a', 'b', 'c', 'd']);
    await store.setChatCategoryPath(ids[0], ['travel'], { categoryAutoAtUserTurns: 2 });
    const summary = (await store.listSummaries())[0]!;
    const complete = model({ [`task-organize-refine:${ids[0]}`]: answer });
    expect(await suggestRefinement({ store, summary, complete })).toEqual(outcome);
  });
});
