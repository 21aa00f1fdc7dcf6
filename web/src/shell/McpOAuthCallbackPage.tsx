import { useEffect } from 'react';
import { MCP_PENDING_CALLBACK_KEY } from '@/mcp/mcpOAuthCallback';

const CLOSE_DELAY_MS = 50;

/** Where an MCP server's sign-in returns: hand the address to the waiting page, then leave. */
export function McpOAuthCallbackPage() {
  useEffect(() => {
    const href = window.location.href;
    try {
      window.opener?.postMessage({ type: 'quorvel-mcp-oauth', href }, window.location.origin);
    } catch {
      // ignored
    }
    try {
      window.sessionStorage.setItem(MCP_PENDING_CALLBACK_KEY, href);
    } catch {
      // ignored
    }
    const timer = window.setTimeout(() => {
      if (window.opener) window.close();
      else window.location.replace('/app');
    }, CLOSE_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);
  return (
    <div className="flex min-h-dvh items-center justify-center text-muted-foreground">Quorvel</div>
  );
}
