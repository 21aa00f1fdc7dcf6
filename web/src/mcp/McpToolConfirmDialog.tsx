// PLACEHOLDER: the tool-call confirmation of the MCP client; renders nothing until it ships.
export function McpToolConfirmDialog() {
  return null;
}
