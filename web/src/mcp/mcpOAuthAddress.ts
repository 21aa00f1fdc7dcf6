// Recognising the address an MCP server's sign-in returns to.
export const MCP_PENDING_CALLBACK_KEY = 'quorvel.mcp.oauth.pending-callback';

export interface McpOAuthCallback {
  code: string | null;
  state: string | null;
  error: string | null;
  errorDescription: string | null;
}

export function parseMcpOAuthCallback(address: string): McpOAuthCallback | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  const customScheme =
    url.protocol === 'quorvel:' &&
    url.host === 'oauth' &&
    (url.pathname === '/mcp/callback' ||
      url.pathname === 'mcp/callback' ||
      url.pathname.endsWith('/mcp/callback'));
  const knownPath = url.pathname === '/oauth/mcp/callback' || url.pathname === '/callback';
  const loopback =
    url.protocol === 'http:' && (url.hostname === '127.0.0.1' || url.hostname === 'localhost');
  if (!customScheme && !knownPath && !loopback) return null;
  const get = (name: string) => url.searchParams.get(name);
  return {
    code: get('code'),
    state: get('state'),
    error: get('error'),
    errorDescription: get('error_description'),
  };
}
