import { describe, expect, it, vi } from 'vitest';
import { outputRepetitionNotice } from '@/locales/i18n';
import type { ChatMessage } from './chatStore';
import {
  lastRepetitionReply,
  summarizeAndContinueThread,
  THREAD_QUALITY_STORAGE_KEY,
  threadSummaryPrompt,
  ThreadQualityState,
  type ThreadSummaryContext,
} from './threadQuality';

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const items = new Map(Object.entries(initial));
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (i) => [...items.keys()][i] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, value),
  };
}

function message(id: string, role: string, content: string, timestamp: number): ChatMessage {
  return { id, role, content, timestamp } as ChatMessage;
}

describe('degraded-reply counts', () => {
  it('persist per chat, and a new looped reply shows a dismissed banner again', () => {
    const storage = memoryStorage();
    const state = new ThreadQualityState(() => storage);
    const seen = vi.fn();
    state.subscribe(seen);
    state.recordDegradedReply('a');
    state.recordDegradedReply('a');
    state.dismiss('a');
    expect(state.isDismissed('a')).toBe(true);
    expect(new ThreadQualityState(() => storage).count('a')).toBe(2);
    state.recordDegradedReply('a');
    expect(state.count('a')).toBe(3);
    expect(state.isDismissed('a')).toBe(false);
    state.reset('a');
    expect(state.count('a')).toBe(0);
    expect(JSON.parse(storage.getItem(THREAD_QUALITY_STORAGE_KEY)!)).toEqual({});
    expect(seen).toHaveBeenCalledTimes(5);
  });

  it.each([
    ['not JSON', '{oops'],
    ['a list', '[1,2]'],
    ['odd values', '{"a":"3","b":-1,"c":1.5}'],
  ])('unreadable stored counts (%s) read as none and are rewritten', (_name, stored) => {
    const storage = memoryStorage({ [THREAD_QUALITY_STORAGE_KEY]: stored });
    const state = new ThreadQualityState(() => storage);
    expect(state.count('a')).toBe(0);
    state.recordDegradedReply('a');
    expect(JSON.parse(storage.getItem(THREAD_QUALITY_STORAGE_KEY)!)).toEqual({ a: 1 });
  });

  it('a storage that refuses writes keeps working in memory for dismissals', () => {
    const storage = memoryStorage();
    storage.setItem = () => {
      throw new Error('quota');
    };
    const state = new ThreadQualityState(() => storage);
    expect(() => state.recordDegradedReply('a')).not.toThrow();
    state.dismiss('a');
    expect(state.isDismissed('a')).toBe(true);
  });
});

describe('the latest looped reply', () => {
  it('is the newest assistant reply stopped for repetition', () => {
    const loop = `la la la${outputRepetitionNotice('en')}`;
    const list = [
      message('u1', 'user', 'q', 1),
      message('a1', 'assistant', loop, 2),
      message('u2', 'user', 'q', 3),
      message('a2', 'assistant', loop, 4),
      message('u3', 'user', 'q', 5),
      message('a3', 'assistant', 'A fine answer.', 6),
    ];
    expect(lastRepetitionReply(list)?.id).toBe('a2');
    expect(lastRepetitionReply(list.slice(0, 1))).toBeNull();
  });
});

describe('summary prompt', () => {
  it('lists the last 32 usable messages, cut at 2500 characters, errors and blanks left out', () => {
    const list: ChatMessage[] = [];
    for (let i = 0; i < 40; i += 1) list.push(message(`m${i}`, 'user', `question ${i}`, i * 10));
    list.push(message('e', 'assistant', '**Error** — offline', 401));
    list.push(message('b', 'assistant', '   ', 402));
    list.push(message('long', 'assistant', 'x'.repeat(2600), 403));
    const prompt = threadSummaryPrompt(list, 'Trip plans');
    expect(
      prompt.startsWith(
        'Summarize this conversation for continuing in a fresh thread.\n\nRules:\n',
      ),
    ).toBe(true);
    expect(prompt).toContain(
      '\n\nOriginal chat title: Trip plans\n\nTranscript:\n\n### User\nquestion 9\n\n',
    );
    expect(prompt).not.toContain('question 8\n');
    expect(prompt).not.toContain('offline');
    expect(prompt.endsWith(`### Assistant\n${'x'.repeat(2500)}…`)).toBe(true);
  });

  it('without messages asks for a summary from the title only', () => {
    expect(threadSummaryPrompt([], null)).toMatch(
      /Plain text only \(no code fences\)\.\n\n\(Transcript empty — summarize from the title only\.\)$/,
    );
  });
});

function summaryContext(overrides: Partial<ThreadSummaryContext> = {}): ThreadSummaryContext {
  return {
    activeChatId: () => 'old',
    isSending: () => false,
    degradedCount: () => 2,
    chatModel: () => 'gemma-4-31b',
    isGemma4Model: (model) => model.includes('gemma-4'),
    transportAvailable: () => true,
    showLocalInferenceUnavailable: vi.fn(),
    messages: async () => [message('u', 'user', 'hello', 1)],
    chatTitle: () => 'Trip plans',
    taskModel: vi.fn(async () => '- goal: plan a trip'),
    publishStatus: vi.fn(),
    createStoredChat: vi.fn(async () => 'fresh'),
    renameChat: vi.fn(async () => true),
    resetDegradedCount: vi.fn(),
    sendUserMessage: vi.fn(async () => true),
    t: (key) => key,
    alert: vi.fn(),
    ...overrides,
  };
}

describe('summarize and continue', () => {
  it('asks the chat model for a summary and continues in a new chat', async () => {
    const ctx = summaryContext();
    await summarizeAndContinueThread(ctx);
    expect(ctx.taskModel).toHaveBeenCalledWith(
      expect.objectContaining({
        model: 'gemma-4-31b',
        conversationId: 'thread-summary:old',
        maxTokens: 1024,
        sampling: { frequencyPenalty: 0.85, presencePenalty: 0.15 },
      }),
    );
    expect(ctx.publishStatus).toHaveBeenNthCalledWith(1, 'status.summarizingThread');
    expect(ctx.renameChat).toHaveBeenCalledWith('fresh', 'Trip plans (continued)');
    expect(ctx.resetDegradedCount).toHaveBeenCalledWith('fresh');
    expect(ctx.sendUserMessage).toHaveBeenCalledWith(
      'Continue our conversation from **Trip plans**. Here is a summary of what we covered:\n\n' +
        '- goal: plan a trip\n\nPlease pick up from here — do not repeat the summary verbatim.',
      { targetChatId: 'fresh', assistantContinuedFrom: { chatId: 'old', title: 'Trip plans' } },
    );
  });

  it.each<[string, Partial<ThreadSummaryContext>, string | null]>([
    ['one looped reply', { degradedCount: () => 1 }, null],
    ['a turn running', { isSending: () => true }, null],
    ['a model not prone to loops', { chatModel: () => 'llama3' }, null],
    ['no reachable route', { transportAvailable: () => false }, 'unavailable'],
    ['no model', { chatModel: () => null }, 'threadQuality.noModelTitle'],
    ['an empty summary', { taskModel: async () => '  ' }, 'threadQuality.summarizeFailedTitle'],
    [
      'a failed summary',
      { taskModel: async () => Promise.reject(new Error('engine gone')) },
      'threadQuality.summarizeFailedTitle',
    ],
  ])('%s sends nothing', async (_name, overrides, shown) => {
    const ctx = summaryContext(overrides);
    await summarizeAndContinueThread(ctx);
    expect(ctx.sendUserMessage).not.toHaveBeenCalled();
    expect(ctx.createStoredChat).not.toHaveBeenCalled();
    if (shown === 'unavailable') expect(ctx.showLocalInferenceUnavailable).toHaveBeenCalled();
    else if (shown) expect(ctx.alert).toHaveBeenCalledWith(shown, expect.any(String));
    else expect(ctx.alert).not.toHaveBeenCalled();
  });

  it('without a title the new chat is "Continued conversation"', async () => {
    const ctx = summaryContext({ chatTitle: () => null });
    await summarizeAndContinueThread(ctx);
    expect(ctx.renameChat).toHaveBeenCalledWith('fresh', 'Continued conversation');
    expect(vi.mocked(ctx.sendUserMessage).mock.calls[0]![0]).toMatch(
      /^Continue our conversation\. Here is a summary/,
    );
  });
});
