// JSON-RPC over HTTP posts to one MCP server: the session it keeps (protocol version and the
// server's session id), fresh request ids, and the reply rules.
import {
  buildToolEntries,
  formatToolResult,
  initializeParams,
  MCP_PROTOCOL_VERSION,
  type McpToolEntry,
  parseMcpHttpReply,
  unwrapRpcResult,
} from './mcpRpc';
import { McpError } from './mcpServerConfig';

export const MCP_HTTP_TIMEOUT_MS = 30_000;

export class McpUnauthorizedError extends Error {
  constructor(readonly wwwAuthenticate: string | null) {
    super('mcp_unauthorized');
    this.name = 'McpUnauthorizedError';
  }
}

export interface McpHttpSession {
  serverUrl: string;
  protocolVersion: string;
  sessionId?: string;
}

export type FetchFunction = typeof fetch;

export class McpHttpClient {
  private nextId = 1;
  private session: McpHttpSession | null = null;

  constructor(
    private readonly fetchFn: FetchFunction = (...args) => fetch(...args),
    private readonly timeoutMs = MCP_HTTP_TIMEOUT_MS,
  ) {}

  currentSession(): McpHttpSession | null {
    return this.session ? { ...this.session } : null;
  }

  async connect(serverUrl: string, bearer?: string | null): Promise<McpHttpSession> {
    this.session = { serverUrl, protocolVersion: MCP_PROTOCOL_VERSION };
    const result = await this.request('initialize', initializeParams(), bearer);
    if (result && typeof result === 'object') {
      const version = (result as Record<string, unknown>).protocolVersion;
      if (typeof version === 'string') this.session.protocolVersion = version;
    }
    await this.send({ jsonrpc: '2.0', method: 'notifications/initialized' }, bearer, true);
    return { ...this.session };
  }

  async listTools(
    serverId: string,
    serverName: string,
    bearer?: string | null,
  ): Promise<Omit<McpToolEntry, 'advertisedName'>[]> {
    const result = await this.request('tools/list', {}, bearer);
    return buildToolEntries(result, serverId, serverName, 'http');
  }

  async callTool(
    name: string,
    args: Record<string, unknown>,
    bearer?: string | null,
  ): Promise<string> {
    return formatToolResult(await this.request('tools/call', { name, arguments: args }, bearer));
  }

  private async request(method: string, params: unknown, bearer?: string | null) {
    const id = this.nextId++;
    const reply = await this.send({ jsonrpc: '2.0', id, method, params }, bearer, false);
    return unwrapRpcResult(reply);
  }

  private async send(
    message: Record<string, unknown>,
    bearer: string | null | undefined,
    notification: boolean,
  ): Promise<unknown> {
    const session = this.session;
    if (!session) throw new McpError('mcp_not_connected');
    const headers: Record<string, string> = {
      'content-type': 'application/json',
      accept: 'application/json, text/event-stream',
      'mcp-protocol-version': session.protocolVersion,
    };
    if (bearer) headers.authorization = `Bearer ${bearer}`;
    if (session.sessionId) headers['mcp-session-id'] = session.sessionId;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), this.timeoutMs);
    try {
      const response = await this.fetchFn(session.serverUrl, {
        method: 'POST',
        headers,
        body: JSON.stringify(message),
        signal: controller.signal,
      });
      if (response.status === 401) {
        throw new McpUnauthorizedError(response.headers.get('www-authenticate'));
      }
      const sessionId = response.headers.get('mcp-session-id');
      if (sessionId) session.sessionId = sessionId;
      if (notification && (response.status === 202 || response.status === 204)) return null;
      if (response.status < 200 || response.status > 299) {
        throw new McpError(`mcp_http_${response.status}`);
      }
      const body = await response.text();
      if (body.trim() === '') return null;
      return parseMcpHttpReply(response.headers.get('content-type'), body);
    } finally {
      clearTimeout(timer);
    }
  }
}
