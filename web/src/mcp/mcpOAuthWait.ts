// Waiting for the authorization server to send the browser back: through the host's loopback
// listener on the desktop, an app link on mobile, the callback page on the web.
import { invoke } from '@/shell/hostBridge';
import { MCP_PENDING_CALLBACK_KEY, parseMcpOAuthCallback } from './mcpOAuthAddress';
import { McpError, type McpPlatform } from './mcpServerConfig';

export const MCP_OAUTH_WAIT_MS = 180_000;
const STASH_POLL_MS = 300;

export interface OAuthCode {
  code: string;
  state: string;
}

type UrlWaiter = (url: string) => void;
const urlWaiters = new Set<UrlWaiter>();

/** Hands an address the app was opened with to every sign-in that waits for one. */
export function deliverOpenedUrl(url: string): void {
  for (const waiter of [...urlWaiters]) waiter(url);
}

function finishFromUrl(url: string, expectedState: string): OAuthCode | Error | null {
  const parsed = parseMcpOAuthCallback(url);
  if (!parsed || parsed.state !== expectedState) return null;
  if (parsed.error) return new McpError(parsed.error);
  if (!parsed.code || !parsed.state) return new McpError('mcp_oauth_callback_invalid');
  return { code: parsed.code, state: parsed.state };
}

export async function waitForMcpOAuthCallback(
  platform: McpPlatform,
  expectedState: string,
): Promise<OAuthCode> {
  if (platform === 'desktop') {
    const reply = await invoke<OAuthCode>('mcp_oauth_accept_loopback', {});
    if (reply.state !== expectedState) throw new McpError('mcp_oauth_state_mismatch');
    return reply;
  }
  return new Promise<OAuthCode>((resolve, reject) => {
    const cleanups: (() => void)[] = [];
    const finish = (outcome: OAuthCode | Error) => {
      for (const cleanup of cleanups) cleanup();
      if (outcome instanceof Error) reject(outcome);
      else resolve(outcome);
    };
    const timer = setTimeout(() => finish(new McpError('mcp_oauth_timeout')), MCP_OAUTH_WAIT_MS);
    cleanups.push(() => clearTimeout(timer));
    const offer = (url: string) => {
      const outcome = finishFromUrl(url, expectedState);
      if (outcome) finish(outcome);
      return outcome !== null;
    };
    if (platform === 'mobile') {
      const waiter: UrlWaiter = (url) => void offer(url);
      urlWaiters.add(waiter);
      cleanups.push(() => urlWaiters.delete(waiter));
      return;
    }
    const onMessage = (event: MessageEvent) => {
      if (event.origin !== window.location.origin) return;
      const data: unknown = event.data;
      if (!data || typeof data !== 'object') return;
      const { type, href } = data as { type?: unknown; href?: unknown };
      if (type === 'quorvel-mcp-oauth' && typeof href === 'string') offer(href);
    };
    window.addEventListener('message', onMessage);
    cleanups.push(() => window.removeEventListener('message', onMessage));
    const poll = setInterval(() => {
      let stashed: string | null = null;
      try {
        stashed = window.sessionStorage.getItem(MCP_PENDING_CALLBACK_KEY);
      } catch {
        return;
      }
      if (!stashed) return;
      const parsed = parseMcpOAuthCallback(stashed);
      if (!parsed || parsed.state !== expectedState) return;
      window.sessionStorage.removeItem(MCP_PENDING_CALLBACK_KEY);
      offer(stashed);
    }, STASH_POLL_MS);
    cleanups.push(() => clearInterval(poll));
  });
}
