export const mcp = {
  'mcp.confirmTitle': 'Allow this MCP tool?',
  'mcp.confirmBody': '{{server}} wants to run {{tool}} on this device.',
  'mcp.confirmAllow': 'Allow',
  'mcp.confirmDeny': 'Deny',
} as const;
