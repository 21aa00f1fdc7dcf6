// The names under which MCP tools are offered to the model: "mcp__" + server id + "__" + a
// cleaned form of the server's own tool name.
import { McpError, isValidServerId } from './mcpServerConfig';

const TOOL_PART_MAX = 48;

export function toolNamePart(name: string): string {
  const cleaned = name
    .trim()
    .replace(/[^A-Za-z0-9_]/g, '_')
    .replace(/_+/g, '_')
    .replace(/^_+|_+$/g, '');
  return (cleaned === '' ? 'tool' : cleaned).slice(0, TOOL_PART_MAX);
}

export function makeAdvertisedToolName(serverId: string, toolName: string): string {
  if (!isValidServerId(serverId)) throw new McpError('mcp_server_id_invalid');
  return `mcp__${serverId}__${toolNamePart(toolName)}`;
}

export function isMcpToolName(name: string): boolean {
  if (!name.startsWith('mcp__')) return false;
  const rest = name.slice(5);
  const split = rest.indexOf('__');
  return split > 0 && isValidServerId(rest.slice(0, split));
}

/** Advertised names for one server's tools in order; a name already taken gets "_2", "_3", ... */
export function advertisedNamesFor(serverId: string, toolNames: string[]): string[] {
  const taken = new Set<string>();
  return toolNames.map((toolName) => {
    const base = makeAdvertisedToolName(serverId, toolName);
    let name = base;
    for (let n = 2; taken.has(name); n += 1) name = `${base}_${n}`;
    taken.add(name);
    return name;
  });
}
