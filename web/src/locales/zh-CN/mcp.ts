import type { NamespaceTexts } from '../catalogueTypes';
import type { mcp as english } from '../en/mcp';

export const mcp: NamespaceTexts<typeof english> = {
  'mcp.confirmTitle': '允许此 MCP 工具运行？',
  'mcp.confirmBody': '{{server}} 想在此设备上运行 {{tool}}。',
  'mcp.confirmAllow': '允许',
  'mcp.confirmDeny': '拒绝',
};
