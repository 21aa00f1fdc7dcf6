// MCP tools in a chat reply: which tools a request carries, the connectors note for the model,
// the per-reply call limit, the conversation's switches, and running one call of the model.
import { getMcpRuntime } from './mcpHub';
import type { AdvertisedTool } from './mcpRuntime';
import { pageLocalStorage } from './mcpServerConfig';

export const MCP_THREAD_KEY = 'quorvel.mcp.thread.v1';
export const MCP_CALL_LIMIT_KEY = 'quorvel.mcp.toolCallLimit.v1';
export const MCP_CALL_LIMIT_DEFAULT = 100;
export const MCP_CALL_LIMIT_MIN = 1;
export const MCP_CALL_LIMIT_MAX = 500;
const MAX_MCP_TOOLS_PER_REQUEST = 32;

const storage = pageLocalStorage;

// ---- call limit ----------------------------------------------------------------------------

export function clampMcpCallLimit(value: unknown): number {
  const number =
    typeof value === 'number'
      ? value
      : typeof value === 'string' && value.trim() !== ''
        ? Number(value)
        : NaN;
  if (!Number.isFinite(number)) return MCP_CALL_LIMIT_DEFAULT;
  return Math.min(MCP_CALL_LIMIT_MAX, Math.max(MCP_CALL_LIMIT_MIN, Math.round(number)));
}

export function readMcpCallLimit(): number {
  return clampMcpCallLimit(storage()?.getItem(MCP_CALL_LIMIT_KEY) ?? null);
}

/** Saves the limit clamped and rounded; an empty field counts as the smallest limit. */
export function saveMcpCallLimit(value: number | string): number {
  const text = typeof value === 'string' ? value.trim() : value;
  const limit = text === '' ? MCP_CALL_LIMIT_MIN : clampMcpCallLimit(text);
  try {
    storage()?.setItem(MCP_CALL_LIMIT_KEY, String(limit));
  } catch {
    // not saved
  }
  return limit;
}

// ---- conversation switches -------------------------------------------------------------

export interface ConversationConnectors {
  connectors: string[];
  write: string[];
}

type ConnectorMap = Record<string, ConversationConnectors>;

function ids(value: unknown): string[] {
  return Array.isArray(value)
    ? value.filter((v): v is string => typeof v === 'string' && v !== '')
    : [];
}

function readConnectorMap(): ConnectorMap {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage()?.getItem(MCP_THREAD_KEY) ?? '{}');
  } catch {
    return {};
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
  const map: ConnectorMap = {};
  for (const [conversation, value] of Object.entries(parsed)) {
    if (Array.isArray(value)) {
      map[conversation] = { connectors: ids(value), write: [] };
    } else if (value && typeof value === 'object') {
      const record = value as { connectors?: unknown; write?: unknown };
      const connectors = ids(record.connectors);
      map[conversation] = {
        connectors,
        write: ids(record.write).filter((id) => connectors.includes(id)),
      };
    }
  }
  return map;
}

function saveConnectorMap(map: ConnectorMap): void {
  for (const [conversation, value] of Object.entries(map)) {
    if (value.connectors.length === 0) delete map[conversation];
  }
  try {
    storage()?.setItem(MCP_THREAD_KEY, JSON.stringify(map));
  } catch {
    // not saved
  }
}

export function readConversationConnectors(
  conversationId: string | null | undefined,
): ConversationConnectors {
  if (!conversationId) return { connectors: [], write: [] };
  return readConnectorMap()[conversationId] ?? { connectors: [], write: [] };
}

export function setConversationConnector(
  conversationId: string,
  serverId: string,
  on: boolean,
): string[] {
  const map = readConnectorMap();
  const entry = map[conversationId] ?? { connectors: [], write: [] };
  if (on) {
    if (!entry.connectors.includes(serverId)) entry.connectors.push(serverId);
  } else {
    entry.connectors = entry.connectors.filter((id) => id !== serverId);
    entry.write = entry.write.filter((id) => id !== serverId);
  }
  map[conversationId] = entry;
  saveConnectorMap(map);
  return [...entry.connectors];
}

export function setConversationWrite(
  conversationId: string,
  serverId: string,
  on: boolean,
): string[] {
  const map = readConnectorMap();
  const entry = map[conversationId];
  if (!entry || !entry.connectors.includes(serverId)) return entry ? [...entry.write] : [];
  entry.write = entry.write.filter((id) => id !== serverId);
  if (on) entry.write.push(serverId);
  saveConnectorMap(map);
  return [...entry.write];
}

// ---- tools of a request ------------------------------------------------------------------

export function selectMcpTools(
  agentTeamsActive: boolean,
  enabledServerIds: readonly string[],
): AdvertisedTool[] {
  if (agentTeamsActive || enabledServerIds.length === 0) return [];
  try {
    return getMcpRuntime().advertisedTools(enabledServerIds).slice(0, MAX_MCP_TOOLS_PER_REQUEST);
  } catch {
    return [];
  }
}

/** The web tools (given by the search side) followed by the conversation's MCP tools; null for none. */
export function selectRequestTools<T>(options: {
  webTools: T[];
  agentTeamsActive: boolean;
  enabledServerIds: readonly string[];
}): (T | AdvertisedTool)[] | null {
  const tools = [
    ...options.webTools,
    ...selectMcpTools(options.agentTeamsActive, options.enabledServerIds),
  ];
  return tools.length > 0 ? tools : null;
}

export async function buildConnectorsNote(enabledServerIds: readonly string[]): Promise<string> {
  let runtime;
  try {
    runtime = getMcpRuntime();
  } catch {
    return '';
  }
  const configs = runtime.configStore().list();
  const names: string[] = [];
  for (const config of configs) {
    if (!enabledServerIds.includes(config.id)) continue;
    if (!runtime.hasTools(config.id)) await runtime.connect(config.id).catch(() => undefined);
    if (!runtime.hasTools(config.id)) continue;
    const name = config.name.trim();
    if (name !== '' && !names.includes(name)) names.push(name);
  }
  if (names.length === 0) return '';
  return [
    'Quorvel connectors for this conversation:',
    `- The user enabled: ${names.map((n) => `"${n}"`).join(', ')}. Matching tools are in the tools list. Their names start with mcp__.`,
    "- When the user asks for their own data on one of these services, call that connector's tool. Do not say you only have web search, and do not ask them to paste or export records the connector can read.",
    "- Web search does not contain this user's private account data.",
  ].join('\n');
}

// ---- one call of the model ---------------------------------------------------------------

export interface McpCallCounter {
  n: number;
  max: number;
}

/** What the tool loop hands over for each MCP call of one reply. */
export interface McpExecutionContext {
  mcpCallCount?: McpCallCounter;
  mcpEnabledServerIds?: readonly string[];
  mcpWriteServerIds?: readonly string[];
  onMcpStatus?: (detail: string) => void;
}

export interface McpToolCallInput {
  /** The argument text the model sent. */
  arguments?: string | null;
}

export interface McpToolResult {
  tool_call_id: string;
  name: string;
  content: string;
}

export async function executeMcpToolCall(
  call: McpToolCallInput,
  context: McpExecutionContext,
  callId: string,
  name: string,
): Promise<McpToolResult> {
  const result = (content: unknown) => ({
    tool_call_id: callId,
    name,
    content: typeof content === 'string' ? content : JSON.stringify(content),
  });
  context.mcpCallCount ??= { n: 0, max: readMcpCallLimit() };
  const counter = context.mcpCallCount;
  if (counter.n >= counter.max) return result({ error: 'mcp_call_cap_exceeded', max: counter.max });
  const text = call.arguments && call.arguments.trim() !== '' ? call.arguments : '{}';
  let args: Record<string, unknown>;
  try {
    const parsed = JSON.parse(text) as unknown;
    args =
      parsed && typeof parsed === 'object' && !Array.isArray(parsed)
        ? (parsed as Record<string, unknown>)
        : {};
  } catch {
    return result({ error: 'invalid_arguments_json' });
  }
  counter.n += 1;
  try {
    const runtime = getMcpRuntime();
    const enabled = context.mcpEnabledServerIds ?? [];
    const entry = runtime.lookup(name, enabled);
    context.onMcpStatus?.(entry ? `${entry.serverName} / ${entry.name}` : name);
    const grants = {
      conversationEnabled: entry ? enabled.includes(entry.serverId) : false,
      writeAuthorized: entry ? (context.mcpWriteServerIds ?? []).includes(entry.serverId) : false,
    };
    return result(await runtime.callTool(name, args, grants, enabled));
  } catch (error) {
    const message =
      error instanceof Error && error.message !== '' ? error.message : 'mcp_call_failed';
    return result({
      error: message === 'mcp_runtime_unavailable' ? 'mcp_tool_unavailable' : 'mcp_call_failed',
      detail: message,
    });
  }
}
