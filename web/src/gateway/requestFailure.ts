// The one text form of a failed request for a label such as "Sign-in".
import { isAbortError } from '@/kit/sharedFunctions';
import { resolveApiBase } from './apiBase';

function messageOf(error: unknown): string {
  const raw = error instanceof Error ? error.message : String(error ?? '');
  return raw.trim() || 'Unknown error';
}

export function describeRequestFailure(label: string, error: unknown): string {
  if (isAbortError(error)) return `${label} was cancelled.`;
  const message = messageOf(error);
  const lower = message.toLowerCase();
  if (
    /could not reach the server|couldn't connect|couldn't reach|was blocked by browser security/i.test(
      message,
    )
  ) {
    const colon = message.indexOf(':');
    const rest = colon > 0 ? message.slice(colon + 1).replace(/^\s+/, '') : message;
    return `${label} ${rest}`;
  }
  if (error instanceof TypeError && /fetch|failed to fetch|load failed|network/i.test(message))
    return `${label} couldn't connect. Check your internet connection and try again. A VPN, firewall, or work network may be blocking access.`;
  if (
    /certificate for this server|sec_error|invalid.*cert|unable to verify|cert.*expired|self signed/.test(
      lower,
    )
  )
    return `${label} failed because of an SSL/TLS certificate problem: ${message}`;
  if (
    !lower.startsWith('empty assistant stream') &&
    /cors|access control|cross-origin|blocked by cors|preflight/.test(lower)
  )
    return `${label} was blocked by browser security (CORS). The server must allow this origin: ${message}. If you use Brave Search from the app UI, use the “Brave (local dev proxy)” preset with BRAVE_SEARCH_API_KEY in .env.local, or call search from your own backend (Server mode).`;
  return `${label} failed: ${message}`;
}

export function gatewayReachabilityHint(): string {
  const base = resolveApiBase();
  if (!base) return 'No gateway address is configured for this build.';
  return `If this keeps happening, open ${base} in a browser to check whether Quorvel is reachable.`;
}
