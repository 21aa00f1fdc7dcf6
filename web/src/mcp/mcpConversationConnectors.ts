// The conversation's MCP switches (which configured servers it may use, and which may write)
// and the per-reply call limit, as stored on this device. Light enough for the composer's
// connectors button; the tool calls themselves are in mcpToolCalls.ts.
import { pageLocalStorage } from './mcpServerConfig';

/** The MCP tools one chat request carries at most; the rest of the switched-on ones stay out. */
export const MAX_MCP_TOOLS_PER_REQUEST = 32;

export const MCP_THREAD_KEY = 'quorvel.mcp.thread.v1';
export const MCP_CALL_LIMIT_KEY = 'quorvel.mcp.toolCallLimit.v1';
export const MCP_CALL_LIMIT_DEFAULT = 100;
export const MCP_CALL_LIMIT_MIN = 1;
export const MCP_CALL_LIMIT_MAX = 500;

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
