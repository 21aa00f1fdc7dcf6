// JSON-RPC pieces shared by both transports: reading an HTTP reply (plain JSON or an event
// stream), taking the result out of a reply, turning a tool result into the text the model
// reads, and building tool entries from a tools/list result.
import { McpError } from './mcpServerConfig';

export const MCP_PROTOCOL_VERSION = '2025-06-18';
export const MCP_CLIENT_INFO = { name: 'Quorvel', version: '0.29.2' };
export const TOOL_RESULT_LIMIT = 16_000;

export interface McpToolAnnotations {
  readOnlyHint: boolean;
  destructiveHint: boolean;
}

export interface McpToolEntry {
  serverId: string;
  serverName: string;
  name: string;
  description: string;
  inputSchema: Record<string, unknown>;
  annotations: McpToolAnnotations;
  advertisedName: string;
}

type JsonObject = Record<string, unknown>;

export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The JSON message of one server-sent event (its data lines joined), or undefined for none. */
export function eventMessage(event: string): unknown {
  const data = event
    .split('\n')
    .filter((line) => line.startsWith('data:'))
    .map((line) => line.slice(5).trim())
    .join('\n');
  if (data === '' || data === '[DONE]') return undefined;
  return JSON.parse(data);
}

/** The reply among the messages of one stream: the last answer to a request, else the last message. */
export function pickRpcReply(messages: readonly unknown[]): unknown {
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const m = messages[i];
    if (isJsonObject(m) && m.id != null && ('result' in m || 'error' in m)) return m;
  }
  return messages.length > 0 ? messages[messages.length - 1] : null;
}

function readEventStream(body: string): unknown {
  const messages = body
    .replace(/\r\n?/g, '\n')
    .split(/\n{2,}/)
    .map(eventMessage)
    .filter((m) => m !== undefined);
  return pickRpcReply(messages);
}

export function isEventStreamType(contentType: string | null): boolean {
  return (contentType ?? '').toLowerCase().includes('text/event-stream');
}

export function parseMcpHttpReply(contentType: string | null, body: string): unknown {
  const text = body.trim();
  const isStream =
    isEventStreamType(contentType) || text.startsWith('event:') || text.startsWith('data:');
  return isStream ? readEventStream(text) : JSON.parse(text);
}

export function unwrapRpcResult(reply: unknown): unknown {
  if (!isJsonObject(reply)) throw new McpError('mcp_rpc_empty');
  if (reply.error) {
    const message = isJsonObject(reply.error) ? reply.error.message : undefined;
    throw new McpError(typeof message === 'string' && message !== '' ? message : 'mcp_rpc_error');
  }
  if (!('result' in reply)) throw new McpError('mcp_rpc_no_result');
  return reply.result;
}

export function truncateToolText(text: string): string {
  return text.length > TOOL_RESULT_LIMIT
    ? text.slice(0, TOOL_RESULT_LIMIT) + '\n…[truncated]'
    : text;
}

export function formatToolResult(result: unknown): string {
  let text: string;
  if (!isJsonObject(result)) {
    text = JSON.stringify(result ?? null);
  } else if (Array.isArray(result.content)) {
    text = result.content
      .filter(isJsonObject)
      .map((part) =>
        part.type === 'text' && typeof part.text === 'string' ? part.text : JSON.stringify(part),
      )
      .filter((part) => part !== '')
      .join('\n');
  } else {
    text = JSON.stringify(result);
  }
  if (isJsonObject(result) && result.isError) {
    text = JSON.stringify({ error: 'mcp_tool_error', detail: text });
  }
  return truncateToolText(text);
}

const DEFAULT_SCHEMA = { type: 'object', properties: {} };

/**
 * Tool entries of a tools/list result. Over HTTP an input schema that is not an object becomes
 * the default; over stdio anything but null or missing is kept as given.
 */
export function buildToolEntries(
  result: unknown,
  serverId: string,
  serverName: string,
  schemaRule: 'http' | 'stdio',
): Omit<McpToolEntry, 'advertisedName'>[] {
  const tools = isJsonObject(result) && Array.isArray(result.tools) ? result.tools : [];
  return tools
    .filter((tool): tool is JsonObject => isJsonObject(tool))
    .filter((tool) => typeof tool.name === 'string' && tool.name.trim() !== '')
    .map((tool) => {
      const name = (tool.name as string).trim();
      const description =
        typeof tool.description === 'string' && tool.description.trim() !== ''
          ? tool.description.trim()
          : name;
      const schema = tool.inputSchema;
      const inputSchema =
        schemaRule === 'http'
          ? isJsonObject(schema)
            ? schema
            : { ...DEFAULT_SCHEMA }
          : schema == null
            ? { ...DEFAULT_SCHEMA }
            : (schema as JsonObject);
      const hints = isJsonObject(tool.annotations) ? tool.annotations : {};
      return {
        serverId,
        serverName,
        name,
        description,
        inputSchema,
        annotations: {
          readOnlyHint: hints.readOnlyHint === true,
          destructiveHint: hints.destructiveHint === true,
        },
      };
    });
}

export function initializeParams(): JsonObject {
  return {
    protocolVersion: MCP_PROTOCOL_VERSION,
    capabilities: {},
    clientInfo: { ...MCP_CLIENT_INFO },
  };
}
