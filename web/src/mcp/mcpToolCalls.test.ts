import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { McpConfirmationQueue, needsToolConfirmation } from './mcpConfirmation';
import { setMcpRuntimeFactory } from './mcpHub';
import { McpRuntime } from './mcpRuntime';
import { McpServerConfigStore } from './mcpServerConfig';
import { fakeStdioServer as fakeStdio } from './mcpTestRuntime';
import {
  buildConnectorsNote,
  clampMcpCallLimit,
  executeMcpToolCall,
  MCP_CALL_LIMIT_KEY,
  MCP_THREAD_KEY,
  readConversationConnectors,
  readMcpCallLimit,
  saveMcpCallLimit,
  selectRequestTools,
  setConversationConnector,
  setConversationWrite,
  type McpExecutionContext,
} from './mcpToolCalls';
import { advertisedNamesFor, isMcpToolName, makeAdvertisedToolName } from './mcpToolNames';
import { McpTokenStore, memoryRecordBackend } from './mcpTokenStore';

describe('tool names', () => {
  it.each([
    ['read file (v2)!', 'mcp__s1__read_file_v2'],
    ['  __a--b__ ', 'mcp__s1__a_b'],
    ['?!', 'mcp__s1__tool'],
    ['x'.repeat(60), 'mcp__s1__' + 'x'.repeat(48)],
  ])('%s', (tool, expected) => expect(makeAdvertisedToolName('s1', tool)).toBe(expected));

  it('duplicates within a server get _2, _3', () => {
    expect(advertisedNamesFor('s1', ['a.b', 'a-b', 'a b', 'a_b_2'])).toEqual([
      'mcp__s1__a_b',
      'mcp__s1__a_b_2',
      'mcp__s1__a_b_3',
      'mcp__s1__a_b_2_2',
    ]);
  });

  it('refuses an invalid server id and recognises the form', () => {
    expect(() => makeAdvertisedToolName('S1', 'x')).toThrow('mcp_server_id_invalid');
    expect([
      isMcpToolName('mcp__s1__x'),
      isMcpToolName('mcp____x'),
      isMcpToolName('web_search'),
    ]).toEqual([true, false, false]);
  });
});

describe('needsToolConfirmation', () => {
  // readOnly, destructive, conversationEnabled, writeAuthorized -> asks
  it.each([
    [true, false, true, false, false],
    [true, false, false, false, true],
    [true, false, false, true, true],
    [false, false, true, false, true],
    [false, false, true, true, false],
    [true, true, true, false, true],
    [true, true, true, true, false],
    [false, true, false, true, false],
  ])(
    'readOnly %s destructive %s enabled %s write %s -> %s',
    (readOnlyHint, destructiveHint, conversationEnabled, writeAuthorized, asks) => {
      expect(
        needsToolConfirmation(
          { readOnlyHint, destructiveHint },
          { conversationEnabled, writeAuthorized },
        ),
      ).toBe(asks);
    },
  );
});

describe('confirmation queue', () => {
  it('shows one request at a time in order, and the next at once after an answer', async () => {
    const queue = new McpConfirmationQueue(() => 7);
    const shown: (string | null)[] = [];
    queue.subscribe((r) => shown.push(r ? r.toolName : null));
    const first = queue.request({ serverName: 'S', toolName: 'a', args: { x: 'y'.repeat(600) } });
    const second = queue.request({ serverName: 'S', toolName: 'b', args: {} });
    expect(queue.current()).toMatchObject({ id: 'mcp-confirm-7-0', toolName: 'a' });
    expect(queue.current()!.argsPreview).toHaveLength(500);
    queue.answer(false);
    expect(queue.current()).toMatchObject({ toolName: 'b' });
    queue.answer(true);
    expect([await first, await second]).toEqual([false, true]);
    expect(shown).toEqual(['a', 'b', null]);
  });
});

describe('call limit', () => {
  beforeEach(() => localStorage.clear());
  it.each([
    [null, 100],
    ['', 100],
    ['abc', 100],
    ['0', 1],
    ['1000', 500],
    ['2.5', 3],
    ['42', 42],
  ])('stored %s reads as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem(MCP_CALL_LIMIT_KEY, stored);
    expect(readMcpCallLimit()).toBe(expected);
  });
  it('saves clamped; an emptied field saves 1', () => {
    expect([
      saveMcpCallLimit(900),
      saveMcpCallLimit(''),
      saveMcpCallLimit('7.4'),
      clampMcpCallLimit(-3),
    ]).toEqual([500, 1, 7, 1]);
    expect(localStorage.getItem(MCP_CALL_LIMIT_KEY)).toBe('7');
  });
});

describe('conversation switches', () => {
  beforeEach(() => localStorage.clear());
  it('write follows the switch and an empty entry is removed', () => {
    expect(setConversationWrite('c1', 's1', true)).toEqual([]);
    setConversationConnector('c1', 's1', true);
    setConversationConnector('c1', 's2', true);
    expect(setConversationWrite('c1', 's1', true)).toEqual(['s1']);
    setConversationConnector('c1', 's1', false);
    expect(readConversationConnectors('c1')).toEqual({ connectors: ['s2'], write: [] });
    setConversationConnector('c1', 's2', false);
    expect(JSON.parse(localStorage.getItem(MCP_THREAD_KEY)!)).toEqual({});
    expect(readConversationConnectors(null)).toEqual({ connectors: [], write: [] });
  });
  it('reads the older plain-list form and survives a broken value', () => {
    localStorage.setItem(
      MCP_THREAD_KEY,
      JSON.stringify({ c1: ['s1', '', 3], c2: { connectors: ['a'], write: ['a', 'b'] } }),
    );
    expect(readConversationConnectors('c1')).toEqual({ connectors: ['s1'], write: [] });
    expect(readConversationConnectors('c2')).toEqual({ connectors: ['a'], write: ['a'] });
    localStorage.setItem(MCP_THREAD_KEY, '[1');
    expect(readConversationConnectors('c1')).toEqual({ connectors: [], write: [] });
  });
});

describe('tool calls through the hub', () => {
  const calls: { name: string; args: unknown }[] = [];
  let confirm: ReturnType<typeof vi.fn>;
  let runtime: McpRuntime;
  let ids: string[];

  beforeEach(async () => {
    localStorage.clear();
    calls.length = 0;
    confirm = vi.fn(async () => true);
    runtime = new McpRuntime({
      platform: 'desktop',
      configStore: new McpServerConfigStore(() => localStorage),
      tokenStore: new McpTokenStore(memoryRecordBackend()),
      secretVault: null,
      stdio: fakeStdio(
        [
          { name: 'read', annotations: { readOnlyHint: true } },
          { name: 'write' },
          ...Array.from({ length: 40 }, (_, i) => ({
            name: `extra${i}`,
            annotations: { readOnlyHint: true },
          })),
        ],
        calls,
      ),
      fetch: () => Promise.reject(new Error('no network')),
      openExternal: async () => undefined,
      redirectUri: async () => 'http://127.0.0.1:1/callback',
      waitForCallback: () => Promise.reject(new Error('unused')),
      confirm,
      now: Date.now,
    });
    setMcpRuntimeFactory(() => runtime);
    ids = [];
    for (const name of ['One', 'Two']) {
      const saved = await runtime.upsert({ name, transport: 'stdio', command: 'node' });
      await runtime.connect(saved.id);
      ids.push(saved.id);
    }
  });
  afterEach(() => setMcpRuntimeFactory(null));

  const context = (over: Partial<McpExecutionContext> = {}): McpExecutionContext => ({
    mcpEnabledServerIds: [ids[0]!],
    mcpWriteServerIds: [],
    ...over,
  });

  it('a request carries the web tools and the first 32 tools of switched-on servers only', () => {
    const tools = selectRequestTools({
      webTools: ['web_search'],
      agentTeamsActive: false,
      enabledServerIds: [ids[0]!],
    });
    expect(tools).toHaveLength(33);
    expect(tools![0]).toBe('web_search');
    expect(
      tools!
        .slice(1)
        .every((t) => typeof t !== 'string' && t.function.name.startsWith(`mcp__${ids[0]}__`)),
    ).toBe(true);
    expect(
      selectRequestTools({ webTools: [], agentTeamsActive: true, enabledServerIds: ids }),
    ).toBeNull();
    expect(
      selectRequestTools({ webTools: [], agentTeamsActive: false, enabledServerIds: [] }),
    ).toBeNull();
  });

  it('a read-only tool of a switched-on server runs without a question; a writing one asks', async () => {
    const ctx = context();
    const status: string[] = [];
    ctx.onMcpStatus = (d) => status.push(d);
    const read = await executeMcpToolCall(
      { arguments: '{"q":1}' },
      ctx,
      'c1',
      `mcp__${ids[0]}__read`,
    );
    expect(read).toEqual({ tool_call_id: 'c1', name: `mcp__${ids[0]}__read`, content: 'ran read' });
    expect(confirm).not.toHaveBeenCalled();
    confirm.mockResolvedValueOnce(false);
    const denied = await executeMcpToolCall({ arguments: '' }, ctx, 'c2', `mcp__${ids[0]}__write`);
    expect(JSON.parse(denied.content)).toEqual({ error: 'mcp_user_denied', name: 'write' });
    expect(status).toEqual(['One / read', 'One / write']);
    const allowed = await executeMcpToolCall(
      { arguments: '[1,2]' },
      context({ mcpWriteServerIds: [ids[0]!] }),
      'c3',
      `mcp__${ids[0]}__write`,
    );
    expect(allowed.content).toBe('ran write');
    expect(calls).toEqual([
      { name: 'read', args: { q: 1 } },
      { name: 'write', args: {} },
    ]);
  });

  it('a tool of a connected server that is not switched on for the conversation is not found', async () => {
    const result = await executeMcpToolCall(
      { arguments: '{}' },
      context(),
      'c1',
      `mcp__${ids[1]}__read`,
    );
    expect(JSON.parse(result.content)).toEqual({
      error: 'mcp_tool_unavailable',
      name: `mcp__${ids[1]}__read`,
    });
    expect(calls).toEqual([]);
    expect(confirm).not.toHaveBeenCalled();
  });

  it('the limit is checked before the call; unparsable arguments are not counted', async () => {
    const ctx = context({ mcpCallCount: { n: 0, max: 2 } });
    const name = `mcp__${ids[0]}__read`;
    expect(
      JSON.parse((await executeMcpToolCall({ arguments: '{nope' }, ctx, 'a', name)).content),
    ).toEqual({
      error: 'invalid_arguments_json',
    });
    await executeMcpToolCall({}, ctx, 'b', name);
    await executeMcpToolCall({}, ctx, 'c', name);
    const over = await executeMcpToolCall({}, ctx, 'd', name);
    expect(JSON.parse(over.content)).toEqual({ error: 'mcp_call_cap_exceeded', max: 2 });
    expect(calls).toHaveLength(2);
    expect(ctx.mcpCallCount).toEqual({ n: 2, max: 2 });
  });

  it('without a hub the call reports the tool unavailable', async () => {
    setMcpRuntimeFactory(null);
    const result = await executeMcpToolCall({}, context(), 'c', 'mcp__x__y');
    expect(JSON.parse(result.content)).toEqual({
      error: 'mcp_tool_unavailable',
      detail: 'mcp_runtime_unavailable',
    });
  });

  it('the connectors note names switched-on servers that have tools', async () => {
    expect(await buildConnectorsNote(ids)).toBe(
      [
        'Quorvel connectors for this conversation:',
        '- The user enabled: "One", "Two". Matching tools are in the tools list. Their names start with mcp__.',
        "- When the user asks for their own data on one of these services, call that connector's tool. Do not say you only have web search, and do not ask them to paste or export records the connector can read.",
        "- Web search does not contain this user's private account data.",
      ].join('\n'),
    );
    expect(await buildConnectorsNote([])).toBe('');
  });
});
