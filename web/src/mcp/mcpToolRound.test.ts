import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DEFAULT_SEARCH_SETTINGS } from '@/search/searchSettings';
import { createToolExecuteContext, run_tool_loop, type StreamRound } from '@/search/toolLoop';
import type { ChatMessage } from '@/search/webToolGuidance';
import { setMcpRuntimeFactory } from './mcpHub';
import { McpRuntime } from './mcpRuntime';
import { McpServerConfigStore } from './mcpServerConfig';
import { fakeStdioServer } from './mcpTestRuntime';
import { setConversationConnector } from './mcpToolCalls';
import { prepareMcpTurn } from './mcpToolRound';
import { McpTokenStore, memoryRecordBackend } from './mcpTokenStore';

describe('an MCP tool round through the tool loop', () => {
  const calls: { name: string; args: unknown }[] = [];
  let serverId: string;

  beforeEach(async () => {
    calls.length = 0;
    const runtime = new McpRuntime({
      platform: 'desktop',
      configStore: new McpServerConfigStore(() => localStorage),
      tokenStore: new McpTokenStore(memoryRecordBackend()),
      secretVault: null,
      stdio: fakeStdioServer([{ name: 'echo', annotations: { readOnlyHint: true } }], calls),
      fetch: () => Promise.reject(new Error('offline')),
      openExternal: async () => undefined,
      redirectUri: async () => '',
      waitForCallback: () => Promise.reject(new Error('unused')),
      confirm: async () => true,
      now: Date.now,
    });
    setMcpRuntimeFactory(() => runtime);
    serverId = (await runtime.upsert({ name: 'Everything', transport: 'stdio', command: 'node' }))
      .id;
  });
  afterEach(() => setMcpRuntimeFactory(null));

  it('connects the switched-on server, offers its tools and runs the model call', async () => {
    setConversationConnector('c1', serverId, true);
    const status: string[] = [];
    const turn = await prepareMcpTurn('c1', { onMcpStatus: (d) => status.push(d) });
    expect(turn.connectorsNote).toContain('"Everything"');
    expect(turn.tools.map((t) => t.function.name)).toEqual([`mcp__${serverId}__echo`]);
    expect([turn.roundLimit, turn.callLimit]).toEqual([100, 100]);

    const rounds: StreamRound[] = [
      {
        text: '',
        finishReason: 'tool_calls',
        toolCalls: [
          {
            id: 'call_1',
            type: 'function',
            function: { name: `mcp__${serverId}__echo`, arguments: '{"message":"hi"}' },
          },
        ],
      },
      { text: 'done', finishReason: 'stop' },
    ];
    const seen: ChatMessage[][] = [];
    const result = await run_tool_loop({
      messages: [{ role: 'user', content: 'call echo' }],
      tools: turn.tools,
      maxRounds: turn.roundLimit ?? 6,
      streamOnce: async (messages) => {
        seen.push(messages);
        return rounds.shift()!;
      },
      executeCtx: createToolExecuteContext({
        settings: { ...DEFAULT_SEARCH_SETTINGS },
        preferClientSearch: false,
        allowPrivateFetch: false,
        research: false,
        ...turn.context,
        limits: { mcp: turn.callLimit },
      }),
    });
    expect(result.text).toBe('done');
    expect(calls).toEqual([{ name: 'echo', args: { message: 'hi' } }]);
    expect(seen[1]!.at(-1)).toMatchObject({
      role: 'tool',
      tool_call_id: 'call_1',
      content: 'ran echo',
    });
    expect(status).toEqual(['Everything / echo']);
  });

  it('a conversation without switched-on servers gets no tools, no note and no round limit', async () => {
    const turn = await prepareMcpTurn('c2');
    expect([turn.tools, turn.connectorsNote, turn.roundLimit]).toEqual([[], '', null]);
  });
});
