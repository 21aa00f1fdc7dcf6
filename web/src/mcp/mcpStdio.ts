// MCP servers that run as local programs: the host starts them and relays one JSON-RPC
// message at a time (`mcp_stdio_*` commands). Every request gets an id never used before in
// this page, so a late answer to a request that timed out cannot pass for a later one's.
import { listenToHostEvent } from '@/shell/hostEvents';
import { describeInvokeError, invoke } from '@/shell/hostBridge';
import {
  buildToolEntries,
  formatToolResult,
  initializeParams,
  type McpToolEntry,
  unwrapRpcResult,
} from './mcpRpc';
import { McpError } from './mcpServerConfig';

export interface McpStdioBridge {
  start(id: string, command: string, args: string[], env: Record<string, string>): Promise<void>;
  rpc(id: string, message: Record<string, unknown>): Promise<unknown>;
  stop(id: string): Promise<void>;
  /** The last of what the server wrote to its standard error; null without a session. */
  stderr?(id: string): Promise<string | null>;
  /** Reports each server whose output ended by itself (it exited), with its standard error. */
  onEnded?(listener: (id: string, stderr: string) => void): () => void;
}

/** The host's commands reject with their code as plain text: failures carry it as an error. */
function hostCall<T>(command: string, args: Record<string, unknown>): Promise<T> {
  return invoke<T>(command, args).catch((error: unknown) => {
    throw new McpError(describeInvokeError(error));
  });
}

export const hostStdioBridge: McpStdioBridge = {
  async start(id, command, args, env) {
    await hostCall('mcp_stdio_start', { sessionId: id, command, args, env });
  },
  rpc: (id, message) => hostCall('mcp_stdio_rpc', { sessionId: id, message }),
  async stop(id) {
    await hostCall('mcp_stdio_stop', { sessionId: id });
  },
  stderr: (id) => hostCall<string | null>('mcp_stdio_stderr', { sessionId: id }),
  onEnded: (listener) =>
    listenToHostEvent<{ sessionId?: unknown; stderr?: unknown }>('mcp-stdio-ended', (payload) => {
      if (typeof payload?.sessionId !== 'string') return;
      listener(payload.sessionId, typeof payload.stderr === 'string' ? payload.stderr : '');
    }),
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
