import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, rejectWith } from '@/testing/fakeShell';
import { createMcpRuntime, setMcpRuntimeFactory } from './mcpHub';
import { callStdioTool, hostStdioBridge, type McpStdioBridge } from './mcpStdio';
import { executeMcpToolCall } from './mcpToolCalls';

// The host's rule for a stdio request: the first line whose id equals the request's is the
// reply, earlier lines are dropped. Here the server answers each call one call late, the way
// a slow server answers after the host gave up waiting.
function lateServer(): McpStdioBridge & { ids: unknown[] } {
  const lines: Record<string, unknown>[] = [];
  const ids: unknown[] = [];
  let previous: { id: unknown; name: string } | null = null;
  return {
    ids,
    start: async () => undefined,
    stop: async () => undefined,
    rpc: async (_session, message) => {
      ids.push(message.id);
      const name = (message.params as { name: string }).name;
      if (previous) {
        lines.push({
          jsonrpc: '2.0',
          id: previous.id,
          result: { content: [{ type: 'text', text: `late ${previous.name}` }] },
        });
      }
      previous = { id: message.id, name };
      const index = lines.findIndex((line) => line.id === message.id);
      if (index < 0) throw new Error('mcp_stdio_timeout');
      return lines.splice(0, index + 1).pop();
    },
  };
}

describe('stdio requests', () => {
  it('every call has its own id, so a late answer to a timed-out call is not taken for the next', async () => {
    const bridge = lateServer();
    await expect(callStdioTool(bridge, 's1', 'first', {})).rejects.toThrow('mcp_stdio_timeout');
    await expect(callStdioTool(bridge, 's1', 'second', {})).rejects.toThrow('mcp_stdio_timeout');
    expect(new Set(bridge.ids).size).toBe(2);
  });
});

describe('the host bridge', () => {
  afterEach(() => setMcpRuntimeFactory(createMcpRuntime));

  it("passes the host's own code on to the model when a tool call fails", async () => {
    installFakeShell({
      mcp_oauth_get: () => null,
      mcp_oauth_delete: () => null,
      mcp_stdio_start: () => null,
      mcp_stdio_rpc: ({ message }) => {
        const m = message as { id?: number; method: string };
        if (m.method === 'tools/call') throw 'mcp_stdio_timeout';
        if (m.method === 'tools/list') return { id: m.id, result: { tools: [{ name: 'slow' }] } };
        return m.id === undefined ? null : { id: m.id, result: {} };
      },
    });
    setMcpRuntimeFactory(createMcpRuntime);
    await expect(callStdioTool(hostStdioBridge, 's1', 'slow', {})).rejects.toThrow(
      'mcp_stdio_timeout',
    );
    const { getMcpRuntime } = await import('./mcpHub');
    const runtime = getMcpRuntime();
    const saved = await runtime.upsert({ name: 'Slow', transport: 'stdio', command: 'node' });
    expect(await runtime.connect(saved.id)).toMatchObject({ status: 'connected' });
    const result = await executeMcpToolCall(
      { arguments: '{}' },
      { mcpEnabledServerIds: [saved.id], mcpWriteServerIds: [saved.id] },
      'c1',
      `mcp__${saved.id}__slow`,
    );
    expect(JSON.parse(result.content)).toEqual({
      error: 'mcp_call_failed',
      detail: 'mcp_stdio_timeout',
    });
  });

  it('a refused start keeps its code', async () => {
    installFakeShell({ mcp_stdio_start: rejectWith('mcp_stdio_shell_rejected') });
    await expect(hostStdioBridge.start('s1', 'bash', [], {})).rejects.toThrow(
      'mcp_stdio_shell_rejected',
    );
  });
});
