// What the chat turn asks of MCP for one reply: the tools to offer, the note for the model,
// the round limit, and the context each tool call of the reply runs with. The tool loop runs
// every "mcp__…" call through `runMcpToolCall` (its `executeMcpToolCall` member).
import type { AdvertisedTool } from './mcpRuntime';
import {
  buildConnectorsNote,
  executeMcpToolCall,
  type McpExecutionContext,
  type McpToolResult,
  readConversationConnectors,
  readMcpCallLimit,
  selectMcpTools,
} from './mcpToolCalls';
import { isMcpToolName } from './mcpToolNames';

export interface McpTurnContext {
  mcpEnabledServerIds: string[];
  mcpWriteServerIds: string[];
  onMcpStatus?: (detail: string) => void;
  executeMcpToolCall: typeof runMcpToolCall;
}

export interface McpTurnTools {
  /** The conversation's MCP tools (at most 32); empty when none or while an agent team runs. */
  tools: AdvertisedTool[];
  /** Merged into the last user message when not empty. */
  connectorsNote: string;
  /** The tool loop's round limit when the conversation has servers switched on, else null. */
  roundLimit: number | null;
  /** The MCP calls one reply may make (the tool loop's MCP counter limit). */
  callLimit: number;
  /** Spread into the tool loop's execution context (switches, status report and the executor). */
  context: McpTurnContext;
}

export async function prepareMcpTurn(
  conversationId: string | null,
  options: { agentTeamsActive?: boolean; onMcpStatus?: (detail: string) => void } = {},
): Promise<McpTurnTools> {
  const { connectors, write } = readConversationConnectors(conversationId);
  const agentTeamsActive = options.agentTeamsActive ?? false;
  const limit = readMcpCallLimit();
  const connectorsNote =
    agentTeamsActive || connectors.length === 0 ? '' : await buildConnectorsNote(connectors);
  return {
    tools: selectMcpTools(agentTeamsActive, connectors),
    connectorsNote,
    roundLimit: connectors.length > 0 ? limit : null,
    callLimit: limit,
    context: {
      mcpEnabledServerIds: connectors,
      mcpWriteServerIds: write,
      executeMcpToolCall: runMcpToolCall,
      onMcpStatus: options.onMcpStatus,
    },
  };
}

/** A model's tool call as the tool loop hands it over. */
export interface ModelToolCall {
  id?: string;
  function?: { name?: string; arguments?: string };
}

/** The tool loop's MCP executor: one call of the model, with the turn's counter and switches. */
export function runMcpToolCall(
  call: ModelToolCall,
  context: McpExecutionContext,
): Promise<McpToolResult> {
  const name = (call.function?.name ?? '').trim();
  return executeMcpToolCall(
    { arguments: call.function?.arguments },
    context,
    call.id || 'call_unknown',
    name,
  );
}

export { executeMcpToolCall, isMcpToolName };
export type { McpExecutionContext };
