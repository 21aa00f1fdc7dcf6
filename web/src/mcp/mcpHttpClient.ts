// JSON-RPC over HTTP posts to one MCP server: the session it keeps (protocol version and the
// server's session id), fresh request ids, and the reply rules. A request the server sends
// inside a reply stream is answered at once: this client serves "ping" and nothing else.
import { eventStreamMessages } from './mcpEventStream';
import {
  buildToolEntries,
  formatToolResult,
  initializeParams,
  isEventStreamType,
  isJsonObject,
  MCP_PROTOCOL_VERSION,
  type McpToolEntry,
  parseMcpHttpReply,
  pickRpcReply,
  unwrapRpcResult,
} from './mcpRpc';
import { McpError } from './mcpServerConfig';

export const MCP_HTTP_TIMEOUT_MS = 30_000;

export class McpUnauthorizedError extends Error {
  constructor(
    readonly wwwAuthenticate: string | null,
    /** The JSON-RPC method of the refused post ("initialize" for the handshake). */
    readonly method: string | null = null,
  ) {
    super('mcp_unauthorized');
    this.name = 'McpUnauthorizedError';
  }
}

/**
 * Whether a failure asks the user to sign in: any 401 of the handshake, and a 401 of a later
 * call that carries a WWW-Authenticate challenge (servers that let the handshake through and
 * guard only their tools answer so).
 */
export function asksForSignIn(error: unknown): error is McpUnauthorizedError {
  if (!(error instanceof McpUnauthorizedError)) return false;
  return error.method === 'initialize' || (error.wwwAuthenticate ?? '').trim() !== '';
}

/** JSON-RPC's code for a method the receiver does not serve. */
export const METHOD_NOT_FOUND = -32601;

type RpcMessage = Record<string, unknown>;

/** A request of the server: a method and an id, and no result or error. */
function isServerRequest(message: unknown): message is RpcMessage {
  return (
    isJsonObject(message) &&
    typeof message.method === 'string' &&
    message.id != null &&
    !('result' in message) &&
    !('error' in message)
  );
}

function answerTo(request: RpcMessage): RpcMessage {
  if (request.method === 'ping') return { jsonrpc: '2.0', id: request.id, result: {} };
  return {
    jsonrpc: '2.0',
    id: request.id,
    error: { code: METHOD_NOT_FOUND, message: `Method not found: ${String(request.method)}` },
  };
}

function sessionLost(error: unknown): boolean {
  return (
    error instanceof McpError &&
    (error.message === 'mcp_http_404' || error.message === 'mcp_http_400')
  );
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

  /**
   * One request. A server that no longer knows the session (it restarted, or ended the
   * session) answers 404, or 400 to the session id it never issued: the client then starts a
   * new session, as the transport asks, and sends the request once more.
   */
  private async request(method: string, params: unknown, bearer?: string | null) {
    const sessionId = this.session?.sessionId;
    try {
      return await this.requestOnce(method, params, bearer);
    } catch (error) {
      if (!sessionId || method === 'initialize' || !sessionLost(error)) throw error;
    }
    await this.connect(this.session?.serverUrl ?? '', bearer);
    return this.requestOnce(method, params, bearer);
  }

  private async requestOnce(method: string, params: unknown, bearer?: string | null) {
    const id = this.nextId++;
    const reply = await this.send({ jsonrpc: '2.0', id, method, params }, bearer, false);
    return unwrapRpcResult(reply);
  }

  private async send(
    message: RpcMessage,
    bearer: string | null | undefined,
    notification: boolean,
  ): Promise<unknown> {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), this.timeoutMs);
    try {
      const response = await this.post(message, bearer, controller.signal);
      if (notification && (response.status === 202 || response.status === 204)) return null;
      if (response.status < 200 || response.status > 299) {
        throw new McpError(`mcp_http_${response.status}`);
      }
      const contentType = response.headers.get('content-type');
      if (isEventStreamType(contentType) && response.body) {
        return await this.readReplyStream(response.body, message.id, bearer, controller.signal);
      }
      const body = await response.text();
      if (body.trim() === '') return null;
      return parseMcpHttpReply(contentType, body);
    } finally {
      clearTimeout(timer);
    }
  }

  /** One POST with the session's headers; a 401 throws, a new session id is kept. */
  private async post(
    message: RpcMessage,
    bearer: string | null | undefined,
    signal: AbortSignal,
  ): Promise<Response> {
    const session = this.session;
    if (!session) throw new McpError('mcp_not_connected');
    const headers: Record<string, string> = {
      'content-type': 'application/json',
      accept: 'application/json, text/event-stream',
      'mcp-protocol-version': session.protocolVersion,
    };
    if (bearer) headers.authorization = `Bearer ${bearer}`;
    if (session.sessionId) headers['mcp-session-id'] = session.sessionId;
    const response = await this.fetchFn(session.serverUrl, {
      method: 'POST',
      headers,
      body: JSON.stringify(message),
      signal,
    });
    if (response.status === 401) {
      const method = typeof message.method === 'string' ? message.method : null;
      throw new McpUnauthorizedError(response.headers.get('www-authenticate'), method);
    }
    const sessionId = response.headers.get('mcp-session-id');
    if (sessionId) session.sessionId = sessionId;
    return response;
  }

  /**
   * The reply in an event stream, read as it arrives: the server's own requests are answered
   * at once, and the stream is left as soon as the answer to `requestId` is there.
   */
  private async readReplyStream(
    body: ReadableStream<Uint8Array>,
    requestId: unknown,
    bearer: string | null | undefined,
    signal: AbortSignal,
  ): Promise<unknown> {
    const messages: unknown[] = [];
    for await (const message of eventStreamMessages(body)) {
      messages.push(message);
      if (isServerRequest(message)) {
        // The server waits on this answer before it goes on with the reply; a failed answer
        // leaves the reply to the time limit, as no answer would.
        await this.post(answerTo(message), bearer, signal)
          .then((r) => r.body?.cancel())
          .catch(() => undefined);
      } else if (requestId != null && isJsonObject(message) && message.id === requestId) {
        if ('result' in message || 'error' in message) break;
      }
    }
    return pickRpcReply(messages);
  }
}
