// Where an MCP server's sign-in returns to: the address it comes back on, and the sign-in it
// finishes when the page was not waiting for it.
export {
  MCP_PENDING_CALLBACK_KEY,
  parseMcpOAuthCallback,
  type McpOAuthCallback,
} from './mcpOAuthAddress';

/** Finishes a sign-in whose redirect came back to a page that was not waiting for it. */
export async function resumeStashedCallback(address: string): Promise<void> {
  const { getMcpRuntime } = await import('./mcpHub');
  await getMcpRuntime().resumeStashedCallback(address);
}

/** PLACEHOLDER: mobile open-address events; only the mobile build listens. */
export function listenForMobileOAuthRedirects(): Promise<() => void> {
  return Promise.resolve(() => undefined);
}
