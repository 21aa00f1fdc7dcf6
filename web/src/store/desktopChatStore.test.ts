import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, rejectWith } from '@/testing/fakeShell';
import { DesktopChatStore } from './desktopChatStore';
import type { ChatStore } from './chatStore';
import { defaultScheduledState, serializeScheduledState } from './scheduledState';

const ID = '0b6f2a3c-1d2e-4f5a-8b9c-0d1e2f3a4b5c';

afterEach(() => {
  delete window.__QUORVEL_SHELL__;
  delete window.__QUORVEL_DESKTOP__;
});

describe('DesktopChatStore', () => {
  const state = defaultScheduledState(5);
  it.each<{
    name: string;
    call: (store: ChatStore) => Promise<unknown>;
    cmd: string;
    args: Record<string, unknown>;
  }>([
    {
      name: 'blank preferred id is sent as null',
      call: (s) => s.createChat('   '),
      cmd: 'desktop_create_chat',
      args: { preferredChatId: null },
    },
    {
      name: 'preferred id is trimmed',
      call: (s) => s.createChat(' abc '),
      cmd: 'desktop_create_chat',
      args: { preferredChatId: 'abc' },
    },
    {
      name: 'absent preferred id is sent as null',
      call: (s) => s.createChat(),
      cmd: 'desktop_create_chat',
      args: { preferredChatId: null },
    },
    {
      name: 'delete trims the id',
      call: (s) => s.deleteChat(` ${ID} `),
      cmd: 'desktop_delete_chat',
      args: { chatId: ID },
    },
    {
      name: 'add message passes the id as given and null for none',
      call: (s) => s.addMessage(` ${ID}`, { role: 'user', content: 'hi', timestamp: 7 }),
      cmd: 'desktop_add_chat_message',
      args: { chatId: ` ${ID}`, id: null, role: 'user', content: 'hi', timestamp: 7 },
    },
    {
      name: 'update passes its arguments as given',
      call: (s) => s.updateMessageContent(` ${ID}`, ' m ', ' x '),
      cmd: 'desktop_update_chat_message',
      args: { chatId: ` ${ID}`, messageId: ' m ', content: ' x ' },
    },
    {
      name: 'range delete trims every id',
      call: (s) => s.deleteMessageRange(` ${ID} `, ' a ', ' b '),
      cmd: 'desktop_delete_message_range',
      args: { chatId: ID, fromMessageId: 'a', toMessageId: 'b' },
    },
    {
      name: 'rename passes the title as given',
      call: (s) => s.touchChatMeta(ID, '  Title '),
      cmd: 'desktop_touch_chat_meta',
      args: { chatId: ID, title: '  Title ' },
    },
    {
      name: 'category path without options sends nulls',
      call: (s) => s.setChatCategoryPath(` ${ID}`, ['Work']),
      cmd: 'desktop_set_chat_category_path',
      args: { chatId: ID, path: ['Work'], manual: null, categoryAutoAtUserTurns: null },
    },
    {
      name: 'category path with manual false and zero turns sends nulls',
      call: (s) => s.setChatCategoryPath(ID, null, { manual: false, categoryAutoAtUserTurns: 0 }),
      cmd: 'desktop_set_chat_category_path',
      args: { chatId: ID, path: null, manual: null, categoryAutoAtUserTurns: null },
    },
    {
      name: 'category path with manual and turns',
      call: (s) =>
        s.setChatCategoryPath(ID, ['a', 'b'], { manual: true, categoryAutoAtUserTurns: 3 }),
      cmd: 'desktop_set_chat_category_path',
      args: { chatId: ID, path: ['a', 'b'], manual: true, categoryAutoAtUserTurns: 3 },
    },
    {
      name: 'schedule hub',
      call: (s) => s.setChatScheduleHub(`${ID} `, true),
      cmd: 'desktop_set_chat_schedule_hub',
      args: { chatId: ID, hub: true },
    },
    {
      name: 'search experience',
      call: (s) => s.setChatSearchExperience(ID, null),
      cmd: 'desktop_set_chat_search_experience',
      args: { chatId: ID, value: null },
    },
    {
      name: 'search switch',
      call: (s) => s.setChatSearchEnabled(ID, false),
      cmd: 'desktop_set_chat_search_enabled',
      args: { chatId: ID, enabled: false },
    },
    {
      name: 'scheduled state is sent as JSON indented by 2',
      call: (s) => s.setConversationScheduledState(ID, state),
      cmd: 'desktop_set_conversation_scheduled_state',
      args: { chatId: ID, stateJson: serializeScheduledState(state) },
    },
  ])('$name', async ({ call, cmd, args }) => {
    const shell = installFakeShell({
      [cmd]: () => ({ id: ID, title: 'New chat', updatedAt: 1, preview: '', expiresAt: null }),
    });
    await call(new DesktopChatStore());
    expect(shell.calls).toEqual([{ cmd, args }]);
  });

  it('rebuilds summaries with only the meaningful optional fields', async () => {
    installFakeShell({
      desktop_list_chat_summaries: () => [
        {
          id: 'a',
          title: 'A',
          updatedAt: 2,
          preview: 'p',
          expiresAt: null,
          categoryPath: [],
          categoryPathManual: false,
          categoryAutoAtUserTurns: 0,
          scheduleHub: false,
          extra: 1,
        },
        {
          id: 'b',
          title: 'B',
          updatedAt: 1,
          preview: '',
          expiresAt: null,
          categoryPath: ['Work/Plans', 'x', 'y'],
          categoryPathManual: true,
          categoryAutoAtUserTurns: 4,
          scheduleHub: true,
        },
      ],
    });
    expect(await new DesktopChatStore().listSummaries()).toEqual([
      { id: 'a', title: 'A', updatedAt: 2, preview: 'p', expiresAt: null },
      {
        id: 'b',
        title: 'B',
        updatedAt: 1,
        preview: '',
        expiresAt: null,
        categoryPath: ['Work Plans', 'x'],
        categoryPathManual: true,
        categoryAutoAtUserTurns: 4,
        scheduleHub: true,
      },
    ]);
  });

  it('reads the list in pages off the window thread, drawing the newest chats first', async () => {
    const raw = (id: string, updatedAt: number) => ({
      id,
      title: id,
      updatedAt,
      preview: '',
      expiresAt: null,
      categoryPathManual: false,
    });
    const shell = installFakeShell({
      desktop_list_chat_summary_page: (args) =>
        args.cursor === null
          ? { summaries: [raw('a', 3)], offset: 0, next: 'L:1' }
          : { summaries: [raw('b', 2), raw('c', 1)], offset: 1, next: null },
    });
    const firstRows: string[][] = [];
    const list = await new DesktopChatStore().listSummariesInPages((rows) => {
      firstRows.push(rows.map((r) => r.id));
    });
    expect(firstRows).toEqual([['a']]);
    expect(list).toEqual([
      { id: 'a', title: 'a', updatedAt: 3, preview: '', expiresAt: null },
      { id: 'b', title: 'b', updatedAt: 2, preview: '', expiresAt: null },
      { id: 'c', title: 'c', updatedAt: 1, preview: '', expiresAt: null },
    ]);
    expect(shell.calls).toEqual([
      { cmd: 'desktop_list_chat_summary_page', args: { cursor: null, limit: 50 } },
      { cmd: 'desktop_list_chat_summary_page', args: { cursor: 'L:1', limit: 500 } },
    ]);
  });

  it.each([
    {
      name: 'a shell without the paged command',
      page: rejectWith('Command desktop_list_chat_summary_page not found'),
    },
    {
      name: 'a listing the host let go',
      page: (args: Record<string, unknown>) => {
        if (args.cursor !== null) throw 'chat listing expired';
        return { summaries: [], offset: 0, next: 'L:0' };
      },
    },
  ])('reads the whole list at once after $name', async ({ page }) => {
    const shell = installFakeShell({
      desktop_list_chat_summaries: () => [
        { id: 'w', title: 'W', updatedAt: 1, preview: '', expiresAt: null },
      ],
      desktop_list_chat_summary_page: page,
    });
    const list = await new DesktopChatStore().listSummariesInPages(() => {});
    expect(list.map((s) => s.id)).toEqual(['w']);
    expect(shell.calls.at(-1)?.cmd).toBe('desktop_list_chat_summaries');
  });

  it('reduces and sorts messages: user first on equal times, then by id', async () => {
    installFakeShell({
      desktop_get_chat_messages: () => [
        { id: 'c', role: 'assistant', content: '3', timestamp: 5, extra: true },
        { id: 'b', role: 'assistant', content: '2', timestamp: 5 },
        { id: 'z', role: 'user', content: '1', timestamp: 5 },
        { id: 'a', role: 'user', content: '0', timestamp: 1 },
      ],
    });
    const ids = (await new DesktopChatStore().getMessages(ID)).map((m) => m.id);
    expect(ids).toEqual(['a', 'z', 'b', 'c']);
  });

  it.each([
    ['research', 'research'],
    ['expert', 'expert'],
    ['fast', 'expert'],
    ['auto', 'expert'],
    ['Expert', null],
    [null, null],
  ])('search experience %s reads as %s', async (stored, expected) => {
    installFakeShell({ desktop_get_chat_search_experience: () => stored });
    expect(await new DesktopChatStore().getChatSearchExperience(ID)).toBe(expected);
  });

  it('search is on unless the host answers false', async () => {
    const shell = installFakeShell({ desktop_get_chat_search_enabled: () => null });
    const store = new DesktopChatStore();
    expect(await store.getChatSearchEnabled(ID)).toBe(true);
    shell.handlers.set('desktop_get_chat_search_enabled', () => false);
    expect(await store.getChatSearchEnabled(ID)).toBe(false);
  });

  it('reads the host default scheduled document as three tasks', async () => {
    const hostDefault = JSON.stringify({
      version: 1,
      taskDefinitions: [
        {
          id: 'a',
          title: 'A',
          description: '',
          systemPrompt: '',
          userPromptTemplate: '',
          createdAt: 0,
          updatedAt: 0,
        },
        {
          id: 'b',
          title: 'B',
          description: '',
          systemPrompt: '',
          userPromptTemplate: '',
          createdAt: 0,
          updatedAt: 0,
        },
        {
          id: 'c',
          title: 'C',
          description: '',
          systemPrompt: '',
          userPromptTemplate: '',
          createdAt: 0,
          updatedAt: 0,
        },
      ],
      runs: [],
    });
    installFakeShell({ desktop_get_conversation_scheduled_state: () => hostDefault });
    const state = await new DesktopChatStore().getConversationScheduledState(ID);
    expect(state.taskDefinitions.map((t) => t.id)).toEqual(['a', 'b', 'c']);
    expect(state.taskDefinitions[0]!.schedule).toBeUndefined();
  });

  it('passes the host error text through', async () => {
    installFakeShell({ desktop_delete_message_range: rejectWith('invalid delete range') });
    await expect(new DesktopChatStore().deleteMessageRange(ID, 'a', 'b')).rejects.toBe(
      'invalid delete range',
    );
  });
});
