import { useEffect } from 'react';
import {
  listenForMobileOAuthRedirects,
  MCP_PENDING_CALLBACK_KEY,
  parseMcpOAuthCallback,
  resumeStashedCallback,
} from '@/mcp/mcpOAuthCallback';

export function McpOAuthCallbackResumer() {
  useEffect(() => {
    let stop: (() => void) | undefined;
    let unmounted = false;
    void listenForMobileOAuthRedirects().then((remove) => {
      if (unmounted) remove();
      else stop = remove;
    });
    try {
      const pending = window.sessionStorage.getItem(MCP_PENDING_CALLBACK_KEY);
      if (pending && parseMcpOAuthCallback(pending)) {
        window.sessionStorage.removeItem(MCP_PENDING_CALLBACK_KEY);
        resumeStashedCallback(pending).catch(() => undefined);
      }
    } catch {
      // ignored
    }
    return () => {
      unmounted = true;
      stop?.();
    };
  }, []);
  return null;
}
