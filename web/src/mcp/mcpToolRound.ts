// What the chat turn asks of MCP for one reply: the tools to offer, the note for the model,
// the round limit, and the context each tool call of the reply runs with. The turn calls
// `executeMcpToolCall` for every call whose name `isMcpToolName` recognises.
import type { AdvertisedTool } from './mcpRuntime';
import {
  buildConnectorsNote,
  executeMcpToolCall,
  type McpExecutionContext,
  readConversationConnectors,
  readMcpCallLimit,
  selectMcpTools,
} from './mcpToolCalls';
import { isMcpToolName } from './mcpToolNames';

export interface McpTurnTools {
  /** The conversation's MCP tools (at most 32); empty when none or while an agent team runs. */
  tools: AdvertisedTool[];
  /** Merged into the last user message when not empty. */
  connectorsNote: string;
  /** The tool loop's round limit when the conversation has servers switched on, else null. */
  roundLimit: number | null;
  /** Hand to executeMcpToolCall for every MCP call of this reply (it carries the counter). */
  context: McpExecutionContext;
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
    context: {
      mcpCallCount: { n: 0, max: limit },
      mcpEnabledServerIds: connectors,
      mcpWriteServerIds: write,
      onMcpStatus: options.onMcpStatus,
    },
  };
}

export { executeMcpToolCall, isMcpToolName };
export type { McpExecutionContext };
