import { describe, expect, it } from 'vitest';
import {
  classifierPrompt,
  isReadyForAutoCategorize,
  parseClassifierAnswer,
  refineReminderVisible,
  userPromptExcerpts,
} from './autoCategorize';
import type { ChatMessage, ChatSummary } from './chatStore';

let next = 0;
const msg = (role: string, content: string): ChatMessage => ({
  id: `m${(next += 1)}`,
  role,
  content,
  timestamp: next,
});

describe('isReadyForAutoCategorize', () => {
  it.each<[string, ChatMessage[], boolean]>([
    ['nothing', [], false],
    ['a prompt without a reply', [msg('user', 'x'.repeat(60))], false],
    ['a short prompt and a reply', [msg('user', 'hi'), msg('assistant', 'hello')], false],
    [
      'a first prompt of 48 characters',
      [msg('user', `  ${'y'.repeat(48)}  `), msg('assistant', 'ok')],
      true,
    ],
    ['47 characters', [msg('user', 'y'.repeat(47)), msg('assistant', 'ok')], false],
    ['two short prompts', [msg('user', 'a'), msg('assistant', 'b'), msg('user', 'c')], true],
    [
      'blank prompts do not count',
      [msg('user', ' '), msg('assistant', 'b'), msg('user', 'c')],
      false,
    ],
  ])('%s', (_name, messages, ready) => {
    expect(isReadyForAutoCategorize(messages)).toBe(ready);
  });
});

describe('userPromptExcerpts', () => {
  it('keeps the last five prompts within 220 characters each and 900 in all', () => {
    const prompts = Array.from({ length: 7 }, (_, i) => msg('user', String(i).repeat(300)));
    const excerpts = userPromptExcerpts(prompts);
    expect(excerpts.map((e) => e[0])).toEqual(['2', '3', '4', '5', '6']);
    expect(excerpts.map((e) => e.length)).toEqual([220, 220, 220, 220, 20]);
    expect(excerpts[0]).toBe(`${'2'.repeat(219)}…`);
    expect(excerpts[4]).toBe(`${'6'.repeat(19)}…`);
  });
});

describe('refineReminderVisible', () => {
  const summary = (autoAt: number | undefined, extra: Partial<ChatSummary> = {}): ChatSummary => ({
    id: 'c',
    title: 't',
    updatedAt: 0,
    preview: '',
    expiresAt: null,
    categoryPath: ['Work'],
    ...(autoAt === undefined ? {} : { categoryAutoAtUserTurns: autoAt }),
    ...extra,
  });
  it.each<[string, ChatSummary, number, boolean]>([
    ['auto at 2, third turn', summary(2), 3, false],
    ['auto at 2, fourth turn', summary(2), 4, true],
    ['auto at 3 never', summary(3), 10, false],
    ['auto at 1, fourth turn', summary(1), 4, true],
    ['manual', summary(1, { categoryPathManual: true }), 9, false],
    ['no auto turns', summary(undefined), 9, false],
  ])('%s', (_name, s, turns, visible) => {
    expect(
      refineReminderVisible({
        summary: s,
        hasSuggestion: false,
        dismissed: false,
        userTurns: turns,
      }),
    ).toBe(visible);
  });
});

describe('classifier', () => {
  it.each<[string, string, string, string[]]>([
    ['plain JSON', '{"segments": ["Finance"]}', '', ['Finance']],
    ['fenced JSON', '```json\n{"segments": ["Work", "Planning"]}\n```', '', ['Work', 'Planning']],
    ['three segments keep two', '{"segments": ["A", "B", "C"]}', '', ['A', 'B']],
    ['not JSON', 'Finance', '', []],
    ['not a list', '{"segments": "Finance"}', '', []],
    [
      'segment like the title goes last',
      '{"segments": ["Rust lifetimes", "Technical"]}',
      'Rust lifetimes explained',
      ['Technical', 'Rust lifetimes'],
    ],
    ['no overlap keeps the order', '{"segments": ["Finance", "Tax"]}', 'Hello', ['Finance', 'Tax']],
  ])('%s', (_name, answer, title, expected) => {
    expect(parseClassifierAnswer(answer, title)).toEqual(expected);
  });

  it('builds the prompt with the chat lines and numbered excerpts', () => {
    const prompt = classifierPrompt({
      chatId: 'id1',
      title: 'T',
      preview: '',
      userPromptExcerpts: ['a', 'b'],
    });
    expect(prompt.split('\n').slice(-4)).toEqual([
      'Chat id: id1',
      'title: T',
      'user_prompt_1: a',
      'user_prompt_2: b',
    ]);
    expect(
      prompt.startsWith(
        'You classify a chat transcript folder for a personal chat app.\n\nReturn JSON only',
      ),
    ).toBe(true);
  });
});
