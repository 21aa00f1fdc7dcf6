import { describe, expect, it, vi } from 'vitest';
import { MemoryMarkdownVolume } from '@/vault/markdownVolume';
import { parseConversationMarkdown, renderConversationMarkdown } from './conversationMarkdown';
import {
  chatsReadmeText,
  folderNameForChat,
  folderStemForChat,
  resolveChatsDirName,
  ROOT_README_TEXT,
  titleFromStem,
  titleSlug,
} from './markdownChatFolders';
import { MarkdownChatStore } from './markdownChatStore';
import { defaultScheduledState, serializeScheduledState } from './scheduledState';

const A = 'aaaaaaaa-1111-4222-8333-444444444444';
const B = 'abcdef12-3456-4789-9abc-def012345678';
const T0 = Date.UTC(2026, 0, 2, 3, 4, 5, 120);

function makeStore(volume = new MemoryMarkdownVolume(), clock = { now: T0 }) {
  let next = 0;
  const store = new MarkdownChatStore(volume, {
    now: () => clock.now,
    newId: () => `00000000-0000-4000-8000-${String((next += 1)).padStart(12, '0')}`,
  });
  return { store, volume, clock };
}

function transcript(chatId: string, title: string, extra = ''): string {
  return renderConversationMarkdown({
    frontmatter: {
      chatId,
      title,
      createdAt: '2026-01-01T00:00:00.000Z',
      updatedAt: '2026-01-01T00:00:00.000Z',
    },
    messages: [],
  }).replace('---\n\n#', `${extra}---\n\n#`);
}

describe('chats folder name', () => {
  it.each([
    ['nothing yet', [], [], 'chats'],
    ['a chats folder', [], ['chats', 'conversations'], 'chats'],
    ['a legacy folder only', [], ['conversations'], 'conversations'],
    ['a file named chats and no conversations entry', ['chats'], [], 'conversations'],
    ['a file named conversations and no chats entry', ['conversations'], [], 'chats'],
  ])('%s', async (_name, files: string[], dirs: string[], expected) => {
    const volume = new MemoryMarkdownVolume();
    for (const f of files) await volume.writeUtf8(f, 'x');
    for (const d of dirs) await volume.mkdir(d);
    expect(await resolveChatsDirName(volume)).toBe(expected);
  });

  it('refuses a root where both names are files', async () => {
    const volume = new MemoryMarkdownVolume();
    await volume.writeUtf8('chats', 'x');
    await volume.writeUtf8('conversations', 'x');
    await expect(resolveChatsDirName(volume)).rejects.toThrow(
      'invalid data root: both chats and conversations exist but neither is a directory',
    );
  });
});

describe('folder names', () => {
  it.each([
    ['Hello, World!', 'hello-world'],
    ['  --Trip to Kyoto (2026)--  ', 'trip-to-kyoto-2026'],
    ['Ünïcödé only ✓', 'n-c-d-only'],
    ['日本', 'chat'],
    ['con', 'con-folder'],
    ['Nul', 'nul-folder'],
    ['LPT1', 'lpt1-x'],
    ['com9', 'com9-x'],
    ['com10', 'com10'],
    ['a'.repeat(80), 'a'.repeat(72)],
    [`${'a'.repeat(71)} b`, `${'a'.repeat(71)}-b`],
  ])('slug of %j is %j', (title, slug) => {
    expect(titleSlug(title)).toBe(slug);
  });

  it('keeps the full id for an untitled chat and the first free prefix otherwise', () => {
    expect(folderNameForChat(' New Chat ', A, [], null)).toBe(`new-chat--${A}`);
    expect(folderNameForChat('Hello, World!', B, [], null)).toBe('hello-world--abcdef');
    expect(folderNameForChat('Hello, World!', B, ['hello-world--abcdef'], null)).toBe(
      'hello-world--abcdef1',
    );
    // The chat's own current name is free for it.
    expect(
      folderNameForChat('Hello, World!', B, ['hello-world--abcdef'], 'hello-world--abcdef'),
    ).toBe('hello-world--abcdef');
    const all = Array.from({ length: 27 }, (_, i) => `x--${B.replace(/-/g, '').slice(0, 6 + i)}`);
    expect(() => folderNameForChat('x', B, all, null)).toThrow(
      'could not allocate unique folder suffix',
    );
  });

  it.each([
    [`my-trip--${B.slice(0, 6)}`, 'my-trip'],
    [`My-Trip--${B.replace(/-/g, '').slice(0, 9).toUpperCase()}`, 'my-trip'],
    [`new-chat--${B}`, 'new-chat'],
    [B, null],
    [`--${B.slice(0, 6)}`, null],
    ['unrelated-folder', null],
  ])('folder %j has the stem %j', (name, stem) => {
    expect(folderStemForChat(name, B)).toBe(stem);
  });

  it('makes a title of a stem', () => {
    expect(titleFromStem('my--TRIP-to-kyoto')).toBe('My Trip To Kyoto');
  });
});

describe('MarkdownChatStore', () => {
  it('creates a chat with its transcript, scheduled state and READMEs', async () => {
    const { store, volume } = makeStore();
    const summary = await store.createChat(A);
    expect(summary).toEqual({
      id: A,
      title: 'New chat',
      updatedAt: T0,
      preview: '',
      expiresAt: null,
    });
    const folder = `chats/new-chat--${A}`;
    expect(parseConversationMarkdown(volume.files.get(`${folder}/conversation.md`)!)).toEqual({
      frontmatter: {
        chatId: A,
        title: 'New chat',
        createdAt: '2026-01-02T03:04:05.120Z',
        updatedAt: '2026-01-02T03:04:05.120Z',
      },
      messages: [],
    });
    expect(volume.files.get(`${folder}/scheduled.json`)).toBe(
      serializeScheduledState(defaultScheduledState(T0)),
    );
    expect(volume.files.get('chats/README.txt')).toBe(chatsReadmeText('chats'));
    expect(volume.files.get('README.txt')).toBe(ROOT_README_TEXT);
    expect(await store.findFolderBasename(A.toUpperCase())).toBe(`new-chat--${A}`);
    await expect(store.createChat('not-a-uuid')).rejects.toThrow('invalid chat id');
    await expect(store.findFolderBasename('00000000-0000-6000-8000-000000000000')).rejects.toThrow(
      'invalid chat id',
    );
  });

  it('keeps READMEs the user already has, in any letter case', async () => {
    const { store, volume } = makeStore();
    await volume.writeUtf8('readme.TXT.md', 'mine');
    await volume.writeUtf8('conversations/Readme.txt', 'mine too');
    await store.createChat(A);
    expect([...volume.files.keys()].filter((p) => /readme/i.test(p)).sort()).toEqual([
      'conversations/Readme.txt',
      'readme.TXT.md',
    ]);
    expect(await store.findFolderBasename(A)).toBe(`new-chat--${A}`);
    expect(volume.files.has(`conversations/new-chat--${A}/conversation.md`)).toBe(true);
  });

  it('adds, edits and deletes messages; a body holding a tilde line gets a longer fence', async () => {
    const { store, volume, clock } = makeStore();
    await store.createChat(A);
    await store.addMessage(A, {
      id: 'a0000000-0000-4000-8000-000000000002',
      role: 'assistant',
      content: 'two\n~~~\nend',
      timestamp: T0 + 20,
    });
    const first = await store.addMessage(A, { role: 'user', content: 'one', timestamp: T0 + 10 });
    expect(first.id).toBe('00000000-0000-4000-8000-000000000001');
    const text = volume.files.get(`chats/new-chat--${A}/conversation.md`)!;
    expect(text).toContain('~~~~\ntwo\n~~~\nend\n~~~~\n');
    expect((await store.getMessages(A)).map((m) => m.content)).toEqual(['one', 'two\n~~~\nend']);
    expect((await store.listSummaries())[0]).toMatchObject({
      updatedAt: T0 + 20,
      preview: 'two\n~~~\nend',
    });

    clock.now = T0 + 1000;
    await store.updateMessageContent(A, first.id, 'ONE');
    await expect(
      store.updateMessageContent(A, 'A0000000-0000-4000-8000-000000000002', 'x'),
    ).rejects.toThrow('message not found');
    expect((await store.listSummaries())[0]!.updatedAt).toBe(T0 + 1000);

    await expect(
      store.deleteMessageRange(A, 'a0000000-0000-4000-8000-000000000002', first.id),
    ).rejects.toThrow('message not found');
    await store.deleteMessageRange(
      A,
      `  ${first.id.toUpperCase()} `,
      'A0000000-0000-4000-8000-000000000002',
    );
    expect(await store.getMessages(A)).toEqual([]);
    await expect(store.getMessages(B)).rejects.toThrow('chat not found');
  });

  it('renames the folder with the title and refuses a name another folder has', async () => {
    const { store, volume } = makeStore();
    await store.createChat(B);
    await store.touchChatMeta(B, 'Hello, World!');
    expect(await store.findFolderBasename(B)).toBe('hello-world--abcdef');
    await store.touchChatMeta(B, 'Hello  World');
    expect(await store.findFolderBasename(B)).toBe('hello-world--abcdef');
    await volume.mkdir('chats/other--abcdef');
    await store.touchChatMeta(B, 'Other');
    expect(await store.findFolderBasename(B)).toBe('other--abcdef1');
    // A name the listing did not show (another writer, a case-folding file system) is refused.
    const listNames = volume.listNames.bind(volume);
    let listings = 0;
    vi.spyOn(volume, 'listNames').mockImplementation((dir) =>
      dir === 'chats' && (listings += 1) === 2 ? Promise.resolve([]) : listNames(dir),
    );
    await expect(store.touchChatMeta(B, 'Other')).rejects.toThrow(
      'cannot rename chat folder: a folder with that name already exists',
    );
    expect((await store.listSummaries()).map((s) => s.title)).toEqual(['Other']);
  });

  it('moves a chat between category folders and removes emptied ones', async () => {
    const { store, volume } = makeStore();
    await store.createChat(B);
    await store.touchChatMeta(B, 'Plan');
    await store.setChatCategoryPath(B, ['Work / Clients', ' Q3 '], { manual: true });
    expect(await store.findFolderBasename(B)).toBe('work-clients/q3/plan--abcdef');
    expect((await store.listSummaries())[0]).toMatchObject({
      categoryPath: ['Work Clients', 'Q3'],
      categoryPathManual: true,
    });
    await volume.mkdir('chats/work-clients/keep');
    await store.setChatCategoryPath(B, null, { categoryAutoAtUserTurns: 3 });
    expect(await store.findFolderBasename(B)).toBe('plan--abcdef');
    expect(await volume.isDirectory('chats/work-clients/q3')).toBe(false);
    expect(await volume.isDirectory('chats/work-clients')).toBe(true);
    const summary = (await store.listSummaries())[0]!;
    expect(summary.categoryPath).toBeUndefined();
    expect(summary.categoryAutoAtUserTurns).toBe(3);

    await volume.mkdir('chats/travel/plan--abcdef');
    await expect(store.setChatCategoryPath(B, ['Travel'])).rejects.toThrow(
      'target conversation folder already exists',
    );
  });

  it('lists by update time, repairs titles from renamed folders and passes over broken transcripts', async () => {
    const volume = new MemoryMarkdownVolume();
    const { store, clock } = makeStore(volume);
    await volume.writeUtf8(`chats/my-trip--${B.slice(0, 6)}/conversation.md`, transcript(B, 'Old'));
    await volume.writeUtf8('chats/no-id/conversation.md', transcript('', 'No id'));
    await volume.writeUtf8('chats/broken/conversation.md', 'no front matter');
    await volume.writeUtf8('chats/cat/deeper/x--aaaaaa/conversation.md', transcript(A, 'X'));
    clock.now = T0 + 5;
    const write = vi.spyOn(volume, 'writeUtf8');
    const listed = await store.listSummaries();
    expect(listed.map((s) => [s.id, s.title, s.updatedAt])).toEqual([
      [B, 'My Trip', T0 + 5],
      [A, 'X', Date.UTC(2026, 0, 1)],
    ]);
    expect(write).toHaveBeenCalledTimes(1);
    await store.listSummaries();
    expect(write).toHaveBeenCalledTimes(1);
    expect(await store.findFolderBasename(A)).toBe('cat/deeper/x--aaaaaa');
  });

  it('reads search settings from a transcript and writes back only what differs from the default', async () => {
    const { store, volume } = makeStore();
    await volume.writeUtf8(
      `chats/t--abcdef/conversation.md`,
      transcript(B, 'T', 'search_experience: fast\nsearch_enabled: false\n'),
    );
    expect(await store.getChatSearchExperience(B)).toBe('expert');
    expect(await store.getChatSearchEnabled(B)).toBe(false);
    await store.setChatSearchEnabled(B, true);
    await store.setChatSearchExperience(B, 'research');
    await store.setChatScheduleHub(B, true);
    const text = volume.files.get('chats/t--abcdef/conversation.md')!;
    expect(text).toContain('searchExperience: research\nscheduleHub: true\n');
    expect(text).not.toMatch(/search_|searchEnabled/);
    expect(await store.getChatSearchEnabled(A)).toBe(true);
    expect(await store.getChatSearchExperience(A)).toBeNull();
  });

  it('keeps scheduled state beside the transcript', async () => {
    const { store } = makeStore();
    await store.createChat(A);
    const state = defaultScheduledState(1);
    state.runs = [];
    state.taskDefinitions = state.taskDefinitions.slice(0, 1);
    await store.setConversationScheduledState(A, state);
    expect(await store.getConversationScheduledState(A)).toEqual(state);
    expect(await store.getConversationScheduledState(B)).toEqual(defaultScheduledState(T0));
    await expect(store.setConversationScheduledState(B, state)).rejects.toThrow('chat not found');
  });

  it('deletes a chat folder and leaves its category folder', async () => {
    const { store, volume } = makeStore();
    await store.createChat(A);
    await store.setChatCategoryPath(A, ['Work']);
    await store.deleteChat(A);
    await store.deleteChat(B);
    expect(await store.listSummaries()).toEqual([]);
    expect(await volume.isDirectory('chats/work')).toBe(true);
  });

  it('imports a chat under its id, title and times', async () => {
    const { store, volume } = makeStore();
    await store.importChatWithFixedId({
      chatId: B,
      title: 'From the web',
      createdAt: 1000,
      updatedAt: 2000,
      messages: [{ id: A, role: 'user', content: 'hi', timestamp: 1500 }],
    });
    expect(volume.files.has('chats/from-the-web--abcdef/scheduled.json')).toBe(false);
    expect(await store.listSummaries()).toEqual([
      { id: B, title: 'From the web', updatedAt: 2000, preview: 'hi', expiresAt: null },
    ]);
  });
});
