import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { readAssistantMeta } from '../reply/assistantMeta';
import { sendJson, startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import { setMcpRuntimeFactory } from '@/mcp/mcpHub';
import { McpRuntime } from '@/mcp/mcpRuntime';
import { McpServerConfigStore } from '@/mcp/mcpServerConfig';
import { fakeStdioServer } from '@/mcp/mcpTestRuntime';
import { setConversationConnector } from '@/mcp/mcpToolCalls';
import { McpTokenStore, memoryRecordBackend } from '@/mcp/mcpTokenStore';
import { DEFAULT_SEARCH_SETTINGS, type SearchMode } from '@/search/searchSettings';
import { createPlannedTurnHarness, storedMessages, type TurnHarness } from './turnTestHarness';
import { planTurnTools } from './turnTools';

// A turn whose tools come from the real planners: web search settings, the conversation's
// switched-on MCP servers (an in-memory stdio server behind the real hub) and the confirmation.
describe('the tools a turn sends', () => {
  const calls: { name: string; args: unknown }[] = [];
  const confirmations: { serverName: string; toolName: string; args: unknown }[] = [];
  let allow = true;
  let serverId: string;

  beforeEach(async () => {
    calls.length = 0;
    confirmations.length = 0;
    allow = true;
    localStorage.clear();
    const runtime = new McpRuntime({
      platform: 'desktop',
      configStore: new McpServerConfigStore(() => localStorage),
      tokenStore: new McpTokenStore(memoryRecordBackend()),
      secretVault: null,
      stdio: fakeStdioServer([{ name: 'echo', description: 'Echo back' }], calls),
      fetch: () => Promise.reject(new Error('offline')),
      openExternal: async () => undefined,
      redirectUri: async () => '',
      waitForCallback: () => Promise.reject(new Error('unused')),
      confirm: async (request) => {
        confirmations.push(request);
        return allow;
      },
      now: Date.now,
    });
    setMcpRuntimeFactory(() => runtime);
    serverId = (await runtime.upsert({ name: 'Everything', transport: 'stdio', command: 'node' }))
      .id;
  });
  afterEach(() => setMcpRuntimeFactory(null));

  async function chatWith(mode: SearchMode, mcpOn: boolean): Promise<TurnHarness> {
    const h = createPlannedTurnHarness({ ...DEFAULT_SEARCH_SETTINGS, mode });
    await h.store.createChat('c1');
    h.screen.active = 'c1';
    if (mcpOn) setConversationConnector('c1', serverId, true);
    return h;
  }

  const toolNames = (h: TurnHarness) =>
    h.requests.map((r) =>
      (r.tools ?? []).map((tool) => (tool as { function: { name: string } }).function.name),
    );

  it.each([
    { name: 'search off, no servers', mode: 'off' as const, mcp: false, tools: [] as string[] },
    { name: 'search on', mode: 'server' as const, mcp: false, tools: ['web_search'] },
    { name: 'a server switched on', mode: 'off' as const, mcp: true, tools: ['echo'] },
    {
      name: 'search on and a server switched on',
      mode: 'server' as const,
      mcp: true,
      tools: ['web_search', 'echo'],
    },
  ])('$name', async ({ mode, mcp, tools }) => {
    const h = await chatWith(mode, mcp);
    h.scripts.push([{ delta: 'Done.' }]);
    expect(await h.runner.sendUserMessage('What is on the calendar for the launch?')).toBe(true);
    const sent = toolNames(h)[0]!.map((name) =>
      name === `mcp__${serverId}__echo` ? 'echo' : name,
    );
    expect(sent).toEqual(tools);
    const lastUser = h.requests[0]!.messages.filter((m) => m.role === 'user').at(-1)!;
    if (mcp) expect(String(lastUser.content)).toContain('"Everything"');
    else expect(String(lastUser.content)).not.toContain('"Everything"');
  });

  it.each([
    { allowed: true, engineSees: 'ran echo', called: 1 },
    { allowed: false, engineSees: 'mcp_user_denied', called: 0 },
  ])('asks before running the server tool (allowed: $allowed)', async (row) => {
    const h = await chatWith('off', true);
    allow = row.allowed;
    const name = `mcp__${serverId}__echo`;
    h.scripts.push(
      [
        {
          toolCalls: [
            { id: 'call_1', type: 'function', function: { name, arguments: '{"message":"hi"}' } },
          ],
        },
      ],
      [{ delta: 'The server answered.' }],
    );
    expect(await h.runner.sendUserMessage('Echo hi through the server')).toBe(true);
    expect(confirmations).toEqual([
      { serverName: 'Everything', toolName: 'echo', args: { message: 'hi' } },
    ]);
    expect(calls).toHaveLength(row.called);
    const toolMessage = h.requests[1]!.messages.at(-1)!;
    expect(toolMessage).toMatchObject({ role: 'tool', tool_call_id: 'call_1' });
    expect(String(toolMessage.content)).toContain(row.engineSees);
    expect((await storedMessages(h)).at(-1)!.content).toBe('The server answered.');
  });
});

describe('the execution context of a turn', () => {
  it('reports a running server tool on the status line in the page texts', async () => {
    const plan = await planTurnTools({
      chatId: 'no-servers',
      userText: 'hello there',
      modelId: 'sim-chat-1@quorvel',
      chatSearchEnabled: false,
      chatSearchExperience: null,
      researchSearchAllowed: false,
      localInference: false,
      t: (key, params) => `${key}:${String(params?.detail)}`,
      settings: { ...DEFAULT_SEARCH_SETTINGS, mode: 'off' },
    });
    const shown: string[] = [];
    plan.executeContext(new AbortController().signal, (text) => shown.push(text)).onMcpStatus!(
      'Everything / echo',
    );
    expect(shown).toEqual(['status.mcpTool:Everything / echo']);
    expect([plan.tools, plan.maxRounds, plan.connectorsNote, plan.preSendSearch]).toEqual([
      [],
      undefined,
      '',
      undefined,
    ]);
  });
});

describe('the sources of a turn whose model searched', () => {
  let provider: LoopbackServer;
  beforeAll(async () => {
    provider = await startLoopbackServer({
      'POST /search': (_req, res) =>
        sendJson(res, {
          results: [1, 2, 3].map((n) => ({
            title: `Tide table ${n}`,
            url: `https://tides.example/${n}`,
            snippet: 'high water',
          })),
        }),
    });
  });
  afterAll(() => provider.close());

  it('shows and stores the collected hits as the source catalog of the reply', async () => {
    const h = createPlannedTurnHarness({
      ...DEFAULT_SEARCH_SETTINGS,
      mode: 'client',
      clientSearchUrl: `${provider.url}/search`,
    });
    await h.store.createChat('c1');
    h.screen.active = 'c1';
    const call = {
      id: 'call_1',
      type: 'function' as const,
      function: { name: 'web_search', arguments: '{"query":"tides"}' },
    };
    h.scripts.push([{ toolCalls: [call] }], [{ delta: 'High water is at noon [2].' }]);
    expect(await h.runner.sendUserMessage('When is high water?')).toBe(true);
    const streamed = h.screen.shown.get('c1')!.at(-1)!.content;
    const stored = (await storedMessages(h)).at(-1)!.content;
    for (const content of [streamed, stored]) {
      const { body, meta } = readAssistantMeta(content);
      expect(body).toBe('High water is at noon [2].');
      expect(meta.sourceCatalog?.map((s) => [s.index, s.url])).toEqual([
        [1, 'https://tides.example/1'],
        [2, 'https://tides.example/2'],
        [3, 'https://tides.example/3'],
      ]);
    }
  });
});
