import { describe, expect, it } from 'vitest';
import { callStdioTool, type McpStdioBridge } from './mcpStdio';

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
