// MCP tools in a chat reply: which tools a request carries, the connectors note for the model,
// and running one call of the model. The conversation's switches and the call limit live in
// mcpConversationConnectors.ts (the composer reads them without the MCP runtime).
import { getMcpRuntime } from './mcpHub';
import type { AdvertisedTool } from './mcpRuntime';
import { MAX_MCP_TOOLS_PER_REQUEST, readMcpCallLimit } from './mcpConversationConnectors';

export {
  clampMcpCallLimit,
  MCP_CALL_LIMIT_DEFAULT,
  MCP_CALL_LIMIT_KEY,
  MCP_CALL_LIMIT_MAX,
  MCP_CALL_LIMIT_MIN,
  MCP_THREAD_KEY,
  readConversationConnectors,
  readMcpCallLimit,
  saveMcpCallLimit,
  setConversationConnector,
  setConversationWrite,
  type ConversationConnectors,
  MAX_MCP_TOOLS_PER_REQUEST,
} from './mcpConversationConnectors';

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
    // The model gets the failure's own code ("mcp_stdio_timeout", "mcp_http_404", …).
    const message =
      error instanceof Error && error.message !== ''
        ? error.message
        : typeof error === 'string' && error !== ''
          ? error
          : 'mcp_call_failed';
    return result({
      error: message === 'mcp_runtime_unavailable' ? 'mcp_tool_unavailable' : 'mcp_call_failed',
      detail: message,
    });
  }
}
