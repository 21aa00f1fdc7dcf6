import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it } from 'vitest';
import { DAY_MS, historyTtlDays, WebChatDatabase, WebChatStore } from './webChatStore';

let dbCounter = 0;
const stores: WebChatStore[] = [];

function makeStore(clock: { now: number }, retentionMs = 7 * DAY_MS) {
  dbCounter += 1;
  const store = new WebChatStore({
    retentionMs,
    now: () => clock.now,
    databaseName: `test_web_${dbCounter}`,
  });
  stores.push(store);
  return { store, name: `test_web_${dbCounter}` };
}

afterEach(() => {
  for (const store of stores.splice(0)) store.close();
});

const A = 'aaaaaaaa-0000-4000-8000-000000000001';
const B = 'bbbbbbbb-0000-4000-8000-000000000002';

describe('WebChatStore', () => {
  it('prunes chats that expired before this millisecond, with their messages', async () => {
    const clock = { now: 1000 };
    const { store } = makeStore(clock, 100);
    await store.createChat(A);
    clock.now = 1001;
    await store.createChat(B);
    await store.addMessage(A, { id: 'm1', role: 'user', content: 'x', timestamp: 1 });
    clock.now = 1100; // A expires at 1100 exactly, B at 1101
    await store.pruneExpired();
    expect((await store.listSummaries()).map((s) => s.id)).toEqual([B, A]);
    clock.now = 1101;
    await store.pruneExpired();
    expect((await store.listSummaries()).map((s) => s.id)).toEqual([B]);
    expect(await store.getMessages(A)).toEqual([]);
  });

  it('a rename moves the chat up and extends its retention; a message does neither', async () => {
    const clock = { now: 10 };
    const { store } = makeStore(clock, 50);
    await store.createChat(A);
    clock.now = 20;
    await store.createChat(B);
    clock.now = 30;
    await store.addMessage(A, { role: 'user', content: 'hello', timestamp: 30 });
    expect((await store.listSummaries()).map((s) => s.id)).toEqual([B, A]);
    await store.touchChatMeta(A, 'Renamed');
    const [first] = await store.listSummaries();
    expect(first).toEqual({
      id: A,
      title: 'Renamed',
      updatedAt: 30,
      preview: 'hello',
      expiresAt: 80,
    });
  });

  it.each([
    ['exactly 72 units', 'p'.repeat(72), 'p'.repeat(72)],
    ['73 units', 'q'.repeat(73), `${'q'.repeat(72)}…`],
    ['trimmed first', `  ${'r'.repeat(72)}  `, 'r'.repeat(72)],
  ])('preview of %s', async (_name, content, preview) => {
    const { store } = makeStore({ now: 1 });
    await store.createChat(A);
    await store.addMessage(A, { id: 'm', role: 'user', content, timestamp: 1 });
    expect((await store.listSummaries())[0]!.preview).toBe(preview);
  });

  it('preview comes from the newest message, the last id among equal times', async () => {
    const { store } = makeStore({ now: 1 });
    await store.createChat(A);
    await store.addMessage(A, { id: 'b', role: 'user', content: 'second', timestamp: 5 });
    await store.addMessage(A, { id: 'a', role: 'assistant', content: 'first', timestamp: 5 });
    await store.addMessage(A, { id: 'c', role: 'user', content: 'old', timestamp: 1 });
    expect((await store.listSummaries())[0]!.preview).toBe('second');
  });

  it.each(['[]', '{"a":1}', 'not json', '[1, 2]'])(
    'stored category path %s gives none',
    async (json) => {
      const { store, name } = makeStore({ now: 1 });
      await store.createChat(A);
      const db = new WebChatDatabase(name);
      await db.chats.update(A, { categoryPathJson: json });
      db.close();
      expect((await store.listSummaries())[0]!.categoryPath).toBeUndefined();
    },
  );

  it('category path, manual flag and automatic turns replace each other', async () => {
    const { store } = makeStore({ now: 1 });
    await store.createChat(A);
    await store.setChatCategoryPath(A, ['Work/Q1', 'Plans'], { categoryAutoAtUserTurns: 3 });
    expect((await store.listSummaries())[0]).toMatchObject({
      categoryPath: ['Work Q1', 'Plans'],
      categoryAutoAtUserTurns: 3,
    });
    await store.setChatCategoryPath(A, ['Home'], { manual: true, categoryAutoAtUserTurns: 3 });
    const manual = (await store.listSummaries())[0]!;
    expect(manual.categoryPathManual).toBe(true);
    expect(manual.categoryAutoAtUserTurns).toBeUndefined();
    await store.setChatCategoryPath(A, null);
    const cleared = (await store.listSummaries())[0]!;
    expect(cleared.categoryPath).toBeUndefined();
    expect(cleared.categoryPathManual).toBeUndefined();
  });

  it('range delete with swapped ends fails and deletes nothing', async () => {
    const { store } = makeStore({ now: 1 });
    await store.createChat(A);
    for (const [id, timestamp] of [
      ['m1', 1],
      ['m2', 2],
      ['m3', 3],
    ] as const) {
      await store.addMessage(A, { id, role: 'user', content: id, timestamp });
    }
    await expect(store.deleteMessageRange(A, 'm3', 'm1')).rejects.toThrow('message not found');
    await expect(store.deleteMessageRange(A, 'm1', 'nope')).rejects.toThrow('message not found');
    expect((await store.getMessages(A)).length).toBe(3);
    await store.deleteMessageRange(A, 'm1', 'm2');
    expect((await store.getMessages(A)).map((m) => m.id)).toEqual(['m3']);
  });

  it('update of a message of another chat changes nothing', async () => {
    const { store } = makeStore({ now: 1 });
    await store.createChat(A);
    await store.createChat(B);
    await store.addMessage(A, { id: 'm1', role: 'user', content: 'mine', timestamp: 1 });
    await store.updateMessageContent(B, 'm1', 'stolen');
    await store.updateMessageContent(A, 'missing', 'x');
    expect((await store.getMessages(A))[0]!.content).toBe('mine');
  });

  it('unknown chats read as defaults and accept settings silently', async () => {
    const { store } = makeStore({ now: 3 });
    expect(await store.getMessages(A)).toEqual([]);
    expect(await store.getChatSearchEnabled(A)).toBe(true);
    expect(await store.getChatSearchExperience(A)).toBeNull();
    await store.setChatSearchEnabled(A, false);
    await store.setChatSearchExperience(A, 'research');
    await store.setChatScheduleHub(A, true);
    await store.touchChatMeta(A, 'x');
    expect(await store.listSummaries()).toEqual([]);
    expect((await store.getConversationScheduledState(A)).taskDefinitions).toHaveLength(4);
  });

  it('keeps per-chat settings and scheduled state', async () => {
    const { store } = makeStore({ now: 3 });
    await store.createChat(A);
    await store.setChatSearchExperience(A, 'fast');
    expect(await store.getChatSearchExperience(A)).toBe('expert');
    await store.setChatSearchEnabled(A, false);
    expect(await store.getChatSearchEnabled(A)).toBe(false);
    await store.setChatScheduleHub(A, true);
    expect((await store.listSummaries())[0]!.scheduleHub).toBe(true);
    const state = await store.getConversationScheduledState(A);
    state.runs.push({
      id: 'r',
      taskDefinitionId: 'research-digest',
      scheduledAt: 9,
      status: 'pending',
      createdAt: 3,
    });
    await store.setConversationScheduledState(A, state);
    expect((await store.getConversationScheduledState(A)).runs).toHaveLength(1);
  });

  it.each<[unknown, number]>([
    [30, 30],
    [2.9, 2],
    [0, 7],
    [-1, 7],
    [Infinity, 7],
    ['30', 7],
    [undefined, 7],
  ])('history ttl from %j is %d days', (configured, days) => {
    expect(historyTtlDays(configured)).toBe(days);
  });
});
