// MCP servers that run as local programs: the host starts them and relays one JSON-RPC
// message at a time (`mcp_stdio_*` commands). Every request gets an id never used before in
// this page, so a late answer to a request that timed out cannot pass for a later one's.
import { invoke } from '@/shell/hostBridge';
import {
  buildToolEntries,
  formatToolResult,
  initializeParams,
  type McpToolEntry,
  unwrapRpcResult,
} from './mcpRpc';

export interface McpStdioBridge {
  start(id: string, command: string, args: string[], env: Record<string, string>): Promise<void>;
  rpc(id: string, message: Record<string, unknown>): Promise<unknown>;
  stop(id: string): Promise<void>;
}

export const hostStdioBridge: McpStdioBridge = {
  async start(id, command, args, env) {
    await invoke('mcp_stdio_start', { sessionId: id, command, args, env });
  },
  rpc: (id, message) => invoke('mcp_stdio_rpc', { sessionId: id, message }),
  async stop(id) {
    await invoke('mcp_stdio_stop', { sessionId: id });
  },
};

let lastRequestId = 0;

/** The next JSON-RPC id for a stdio request (shared by all sessions of this page). */
export function nextStdioRequestId(): number {
  lastRequestId += 1;
  return lastRequestId;
}

async function request(
  bridge: McpStdioBridge,
  id: string,
  method: string,
  params: unknown,
): Promise<unknown> {
  const reply = await bridge.rpc(id, { jsonrpc: '2.0', id: nextStdioRequestId(), method, params });
  return unwrapRpcResult(reply);
}

export async function initializeStdioSession(bridge: McpStdioBridge, id: string): Promise<void> {
  await request(bridge, id, 'initialize', initializeParams());
  await bridge.rpc(id, { jsonrpc: '2.0', method: 'notifications/initialized' });
}

export async function listStdioTools(
  bridge: McpStdioBridge,
  id: string,
  serverId: string,
  serverName: string,
): Promise<Omit<McpToolEntry, 'advertisedName'>[]> {
  return buildToolEntries(
    await request(bridge, id, 'tools/list', {}),
    serverId,
    serverName,
    'stdio',
  );
}

export async function callStdioTool(
  bridge: McpStdioBridge,
  id: string,
  name: string,
  args: Record<string, unknown>,
): Promise<string> {
  return formatToolResult(await request(bridge, id, 'tools/call', { name, arguments: args }));
}
