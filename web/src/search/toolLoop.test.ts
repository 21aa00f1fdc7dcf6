import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sendJson, startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import { defaultSearchSettings, type SearchSettings } from './searchSettings';
import {
  createToolExecuteContext,
  default_tool_choice,
  execute_tool_call,
  is_greeting_only,
  main_model_tools_enabled,
  make_web_tools,
  MainModelToolPreviewEditMessageError,
  MAX_ROUNDS_STOP_TEXT,
  round_tool_choice,
  run_tool_loop,
  type StreamRound,
  type ToolChoice,
} from './toolLoop';
import {
  append_web_sources,
  build_web_tools_guidance,
  merge_into_last_user_message,
  repair_query_day,
  type ChatMessage,
  type ToolCall,
} from './webToolGuidance';

let provider: LoopbackServer;
beforeAll(async () => {
  provider = await startLoopbackServer({
    'GET /search': (req, res) => {
      const n = Number(req.query.get('n') ?? '3');
      const q = req.query.get('q') ?? '';
      sendJson(res, {
        results: Array.from({ length: n }, (_, i) => ({
          title: `${q} ${i + 1}`,
          url: `https://r.example/${q}/${i + 1}`,
        })),
      });
    },
  });
});
afterAll(() => provider.close());

function settings(patch: Partial<SearchSettings> = {}): SearchSettings {
  return {
    ...defaultSearchSettings('local'),
    mode: 'client',
    clientSearchHttpMethod: 'GET',
    clientSearchUrl: `${provider.url}/search?q={{query}}&n=3`,
    ...patch,
  };
}

const search = (query: string, id = `c-${query}`): ToolCall => ({
  id,
  function: { name: 'web_search', arguments: JSON.stringify({ query }) },
});
const fetchCall = (url: string): ToolCall => ({
  id: 'f',
  function: { name: 'fetch_url', arguments: JSON.stringify({ url }) },
});

function scripted(rounds: StreamRound[]) {
  const choices: ToolChoice[] = [];
  let i = 0;
  const streamOnce = async (_messages: ChatMessage[], choice: ToolChoice) => {
    choices.push(choice);
    return rounds[Math.min(i++, rounds.length - 1)]!;
  };
  return { streamOnce, choices, count: () => i };
}

function ctx(patch: Partial<Parameters<typeof createToolExecuteContext>[0]> = {}) {
  return createToolExecuteContext({
    settings: settings(),
    preferClientSearch: true,
    allowPrivateFetch: false,
    research: false,
    userTextForPreview: 'what happened in the news today',
    ...patch,
  });
}

describe('run_tool_loop', () => {
  it('a reply without tool calls ends after one request', async () => {
    const model = scripted([{ text: 'plain answer', finishReason: 'stop' }]);
    const out = await run_tool_loop({
      messages: [{ role: 'user', content: 'q' }],
      tools: make_web_tools({ research: false }),
      streamOnce: model.streamOnce,
      executeCtx: ctx(),
    });
    expect(out).toMatchObject({ text: 'plain answer', finishReason: 'stop', rounds: 1 });
    expect(model.choices).toEqual(['required']);
  });

  it('six rounds of tool calls end with the stop text and keep the sixth round results', async () => {
    const model = scripted([{ text: '', toolCalls: [search('x')] }]);
    const out = await run_tool_loop({
      messages: [],
      tools: make_web_tools({ research: false }),
      streamOnce: model.streamOnce,
      executeCtx: ctx(),
    });
    expect(out).toMatchObject({
      text: MAX_ROUNDS_STOP_TEXT,
      finishReason: 'tool_calls',
      rounds: 6,
    });
    expect(out.messages.filter((m) => m.role === 'tool')).toHaveLength(6);
    expect(model.choices).toEqual(['required', 'auto', 'auto', 'auto', 'auto', 'auto']);
  });

  it('numbers collected hits across calls while each result lists its own from 1', async () => {
    const model = scripted([
      {
        text: '',
        toolCalls: [
          search('a'),
          { id: 'b', function: { name: 'web_search', arguments: '{"query":"b","count":2}' } },
        ],
      },
      { text: 'done [4]', finishReason: 'stop' },
    ]);
    const out = await run_tool_loop({
      messages: [],
      tools: [],
      streamOnce: model.streamOnce,
      executeCtx: ctx(),
    });
    expect(out.hits.map((h) => h.refIndex)).toEqual([1, 2, 3, 4, 5]);
    const second = out.messages.filter((m) => m.role === 'tool')[1]!.content;
    expect(second).toContain('1. **b 1**');
    expect(second).toContain('2. **b 2**');
    expect(append_web_sources(out.text, { hits: out.hits })).toBe(
      'done [4]\n\n### Web sources\n[4] b 1 — https://r.example/b/1\n',
    );
  });

  it('a greeting uses auto and answers every search with greeting_no_search', async () => {
    const model = scripted([
      { text: '', toolCalls: [search('hi')] },
      { text: '', toolCalls: [search('hi2')] },
      { text: 'Hello!' },
    ]);
    const before = provider.requests.length;
    const out = await run_tool_loop({
      messages: [],
      tools: make_web_tools({ research: false }),
      streamOnce: model.streamOnce,
      executeCtx: ctx({ userTextForPreview: 'Hello!' }),
    });
    expect(model.choices[0]).toBe('auto');
    const tools = out.messages.filter((m) => m.role === 'tool');
    expect(tools.map((m) => JSON.parse(m.content).error)).toEqual([
      'greeting_no_search',
      'greeting_no_search',
    ]);
    expect(provider.requests.length).toBe(before);
  });

  it('with preview on asks once per turn; skip_search answers every search of the turn', async () => {
    const asked: string[][] = [];
    const model = scripted([
      { text: '', toolCalls: [search('mail a@b.io')] },
      { text: '', toolCalls: [fetchCall('https://x.example/')] },
      { text: '', toolCalls: [search('again')] },
      { text: 'end' },
    ]);
    const out = await run_tool_loop({
      messages: [],
      tools: [],
      streamOnce: model.streamOnce,
      executeCtx: ctx({
        settings: settings({ previewSearchQueriesBeforeRun: true }),
        queriesPreviewPrompt: async ({ queries }) => {
          asked.push(queries);
          return 'skip_search';
        },
      }),
    });
    expect(asked).toEqual([['mail [redacted-email]']]);
    const errors = out.messages
      .filter((m) => m.name === 'web_search')
      .map((m) => JSON.parse(m.content).error);
    expect(errors).toEqual(['user_skipped_search', 'user_skipped_search']);
  });

  it('edit_message in the preview propagates as its own error', async () => {
    const model = scripted([{ text: '', toolCalls: [search('x')] }]);
    await expect(
      run_tool_loop({
        messages: [],
        tools: [],
        streamOnce: model.streamOnce,
        executeCtx: ctx({
          settings: settings({ previewSearchQueriesBeforeRun: true }),
          queriesPreviewPrompt: async () => 'edit_message',
        }),
      }),
    ).rejects.toBeInstanceOf(MainModelToolPreviewEditMessageError);
  });

  it('stops at once when cancelled', async () => {
    const controller = new AbortController();
    const model = scripted([{ text: '', toolCalls: [search('x')] }]);
    const streamOnce = async (m: ChatMessage[], c: ToolChoice) => {
      controller.abort();
      return model.streamOnce(m, c);
    };
    await expect(
      run_tool_loop({
        messages: [],
        tools: [],
        streamOnce,
        signal: controller.signal,
        executeCtx: ctx(),
      }),
    ).rejects.toThrow('Aborted');
  });
});

describe('execute_tool_call', () => {
  it.each([
    [
      'unknown tool',
      { id: 'u', function: { name: 'shell', arguments: '{}' } },
      { error: 'unknown_tool', name: 'shell' },
    ],
    [
      'unreadable arguments',
      { id: 'a', function: { name: 'web_search', arguments: '{nope' } },
      { error: 'invalid_arguments_json' },
    ],
    [
      'array arguments',
      { id: 'a', function: { name: 'web_search', arguments: '[1]' } },
      { error: 'empty_query' },
    ],
    [
      'fetch at expert depth',
      fetchCall('https://x.example/'),
      { error: 'fetch_url_requires_research' },
    ],
  ])('%s', async (_name, call, expected) => {
    const out = await execute_tool_call(call as ToolCall, ctx());
    expect(JSON.parse(out.content)).toMatchObject(expected);
  });

  it('caps the seventh search and the ninth fetch', async () => {
    const turn = ctx({ research: true });
    turn.webSearchCount.n = 6;
    turn.fetchUrlCount.n = 8;
    expect(JSON.parse((await execute_tool_call(search('x'), turn)).content)).toEqual({
      error: 'web_search_cap_exceeded',
      max: 6,
    });
    expect(
      JSON.parse((await execute_tool_call(fetchCall('https://x.example/'), turn)).content),
    ).toEqual({ error: 'fetch_url_cap_exceeded', max: 8 });
    expect(turn.webSearchCount.n).toBe(6);
  });

  it('sends a repaired day to the provider', async () => {
    const turn = ctx({ now: () => new Date(2026, 8, 11, 12) });
    await execute_tool_call(search('news 2026-09-1'), turn);
    expect(provider.requests.at(-1)!.query.get('q')).toBe('news 2026-09-11');
  });
});

describe('decisions and texts', () => {
  it.each([
    ['Hello!', true],
    ['good morning!!', true],
    ['你好。', true],
    ['hello world', false],
    ['', false],
  ])('is_greeting_only(%s) = %s', (text, expected) => {
    expect(is_greeting_only(text)).toBe(expected);
  });

  it('tool choices and tool availability', () => {
    const mcpOnly = [
      {
        type: 'function' as const,
        function: { name: 'mcp__s__t', description: '', parameters: {} },
      },
    ];
    expect(default_tool_choice(mcpOnly)).toBe('auto');
    expect(default_tool_choice(make_web_tools({ research: false }))).toBeUndefined();
    expect(round_tool_choice(1, 'auto', 'news')).toBe('auto');
    expect(make_web_tools({ research: true }).map((t) => t.function.name)).toEqual([
      'web_search',
      'fetch_url',
    ]);
    expect(main_model_tools_enabled({ searchOn: true, modelId: 'text-Embedding-3@x' })).toBe(false);
    expect(main_model_tools_enabled({ searchOn: true, modelId: 'chat@text-embedding' })).toBe(true);
    expect(main_model_tools_enabled({ searchOn: true, modelId: ' ' })).toBe(false);
  });

  it.each([
    [new Date(2026, 8, 11), 'news 2026-09-1', 'news 2026-09-11'],
    [new Date(2026, 8, 11), 'September 1, 2026 events', 'September 11 2026 events'],
    [new Date(2026, 8, 11), '1st Sep 2026', '11 Sep 2026'],
    [new Date(2026, 8, 11), '2026年9月1日 新闻', '2026年9月11日 新闻'],
    [new Date(2026, 8, 11), 'news 2026-09-01', 'news 2026-09-11'],
    [new Date(2026, 8, 11), 'news 2026-09-12', 'news 2026-09-12'],
    [new Date(2026, 8, 5), 'news 2026-09-0', 'news 2026-09-0'],
  ])('repair_query_day on %s: %s', (now, query, expected) => {
    expect(repair_query_day(query, now)).toBe(expected);
  });

  it('merges notes into the last user message or appends one', () => {
    expect(merge_into_last_user_message([{ role: 'user', content: 'q' }], ' note ')).toEqual([
      { role: 'user', content: 'note\n\n---\n\nq' },
    ]);
    expect(merge_into_last_user_message([{ role: 'assistant', content: 'a' }], 'n')).toEqual([
      { role: 'assistant', content: 'a' },
      { role: 'user', content: 'n' },
    ]);
    expect(merge_into_last_user_message([], 'n')).toEqual([{ role: 'system', content: 'n' }]);
  });

  it('guidance names fetch_url only in research', () => {
    expect(build_web_tools_guidance({ research: false })).not.toContain('fetch_url');
    expect(build_web_tools_guidance({ research: true })).toContain('`fetch_url`');
  });

  it('guidance and date line read word for word', () => {
    const now = new Date(2026, 8, 11, 9, 30);
    const lines = build_web_tools_guidance({ research: true, now, locale: 'en-US' }).split('\n');
    expect(lines[0]).toBe(
      "Today's date (client local): 2026-09-11 (Friday; 11 September 2026). Copy this calendar day exactly — including both digits of the day when it is 10–31 (write the full day number, e.g. 11). This wall-clock date is authoritative NOW (including the year 2026). Treat it as the real current calendar day for “today”, “this week”, and “latest”. Do not assume your training-cutoff year, and never refuse a request because this client date is “in the future”, “has not arrived”, or “time has not come”.",
    );
    expect(lines.slice(1)).toEqual([
      'Quorvel web tools (this turn):',
      '- You have live web access via `web_search` and `fetch_url`. Quorvel runs them on the client and returns results in follow-up tool messages.',
      '- Call `web_search` only when the user asks for current events, “today”/“latest” news, live prices, or facts after your knowledge cutoff. Do **not** search for greetings, small talk, or “hi”/“hello” alone — just reply normally.',
      '- When you do search, prefer queries that include the **full** client date from the date line above (YYYY-MM-DD or “11 September 2026”), not the year alone and never drop a digit from the day (not “1 September” when today is the 11th). Do not claim you lack internet or cannot browse.',
      '- When copying numbers, dates, sizes, or IDs from the prompt or tool results, keep **every** digit (do not shorten 11→1, 200k→20k, etc.).',
      '- After search hits, use `fetch_url` on primary / official pages when you need full-page evidence.',
      '- Prefer concrete search queries; cite returned sources with inline `[n]` when a numbered list is provided.',
      '- If `web_search` returns no_hits or search_failed, do not retry the same (or trivially rephrased) query; answer with what you have or say search failed.',
    ]);
    expect(build_web_tools_guidance({ research: false, now }).split('\n')[2]).toBe(
      '- You have live web access via `web_search`. Quorvel runs them on the client and returns results in follow-up tool messages.',
    );
  });

  it('web sources: cited subset, all when none cited, none twice', () => {
    const hits = [1, 2, 3, 4].map((n) => ({ title: `t${n}`, url: `u${n}`, snippet: '' }));
    expect(append_web_sources('see [2] and [9]', { hits })).toBe(
      'see [2] and [9]\n\n### Web sources\n[2] t2 — u2\n',
    );
    expect(append_web_sources('x', { hits: hits.slice(0, 2) })).toBe(
      'x\n\n### Web sources\n[1] t1 — u1\n[2] t2 — u2\n',
    );
    expect(append_web_sources('x\n### Web sources\n[1] a', { hits })).toBe(
      'x\n### Web sources\n[1] a',
    );
    expect(append_web_sources('x', { hits, skipped: true })).toBe('x');
  });
});
