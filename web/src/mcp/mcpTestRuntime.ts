// Test helpers: an in-memory stdio MCP server that speaks JSON-RPC, so the hub's real paths run.
import type { McpStdioBridge } from './mcpStdio';

export function fakeStdioServer(
  tools: Record<string, unknown>[],
  calls: { name: string; args: unknown }[],
): McpStdioBridge {
  return {
    start: async () => undefined,
    stop: async () => undefined,
    rpc: async (_id, message) => {
      const id = message.id;
      if (message.method === 'initialize') return { jsonrpc: '2.0', id, result: {} };
      if (message.method === 'tools/list') return { jsonrpc: '2.0', id, result: { tools } };
      if (message.method === 'tools/call') {
        const params = message.params as { name: string; arguments: unknown };
        calls.push({ name: params.name, args: params.arguments });
        return {
          jsonrpc: '2.0',
          id,
          result: { content: [{ type: 'text', text: `ran ${params.name}` }] },
        };
      }
      return null;
    },
  };
}
