// The page-side fetch rule and the client search URL guard.
import { is_loopback_host, is_private_or_local_host, normalizeGuardHost } from './privateHosts';

export type ClientUrlBlockReason =
  | 'empty'
  | 'invalid_url'
  | 'scheme_not_allowed'
  | 'credentials_in_url'
  | 'blocked_host'
  | 'blocked_port';

export type ClientUrlCheck = { ok: true; url?: URL } | { ok: false; reason: ClientUrlBlockReason };

export class ClientSearchUrlBlockedError extends Error {
  readonly reason: ClientUrlBlockReason;
  constructor(reason?: ClientUrlBlockReason) {
    const why = reason ?? 'invalid_url';
    super(`client_search_url_blocked:${why}`);
    this.name = 'ClientSearchUrlBlockedError';
    this.reason = why;
  }
}

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** Whether the page (or the gateway on its behalf) may fetch this address. */
export function is_fetchable_url(url: string, allowPrivate: boolean): boolean {
  const parsed = parseUrl(url);
  if (!parsed) return false;
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return false;
  if (parsed.username || parsed.password) return false;
  const port = parsed.port ? Number(parsed.port) : parsed.protocol === 'https:' ? 443 : 80;
  if (port !== 80 && port !== 443) return false;
  if (allowPrivate) return true;
  const host = normalizeGuardHost(parsed.hostname);
  if (!host || host.endsWith('.internal')) return false;
  return !is_private_or_local_host(host);
}

function fillForParsing(url: string): string {
  return url
    .replaceAll('{{query}}', encodeURIComponent('quorvel-ssrf-probe'))
    .replaceAll('{{apiKey}}', 'probe')
    .replaceAll('{{extra}}', '');
}

function fillForPathTest(url: string): string {
  return url
    .replaceAll('{{query}}', 'quorvel')
    .replaceAll('{{apiKey}}', 'k')
    .replaceAll('{{extra}}', '');
}

const EXPLICIT_PORT = /^[a-z][a-z0-9+.-]*:\/\/(?:[^@/?#]*@)?(?:\[[^\]]*\]|[^:/?#]*):([^/?#]*)/i;

export function check_client_search_url(url: string, method: string): ClientUrlCheck {
  const trimmed = url.trim();
  if (!trimmed) return { ok: false, reason: 'empty' };
  const isGet = method.toUpperCase() === 'GET';
  const forParsing = isGet ? fillForParsing(trimmed) : trimmed;
  const forPath = isGet ? fillForPathTest(trimmed) : trimmed;
  if (forPath.startsWith('/') && !forPath.startsWith('//')) return { ok: true };
  const parsed = parseUrl(forParsing);
  if (!parsed) return { ok: false, reason: 'invalid_url' };
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:')
    return { ok: false, reason: 'scheme_not_allowed' };
  if (parsed.username || parsed.password) return { ok: false, reason: 'credentials_in_url' };
  const host = normalizeGuardHost(parsed.hostname);
  if (
    !host ||
    host.endsWith('.internal') ||
    (is_private_or_local_host(host) && !is_loopback_host(host))
  )
    return { ok: false, reason: 'blocked_host' };
  const port = EXPLICIT_PORT.exec(forParsing)?.[1];
  if (port !== undefined && port !== '') {
    const value = Number(port);
    if (!/^\d+$/.test(port) || value < 1 || value > 65535)
      return { ok: false, reason: 'blocked_port' };
  }
  return { ok: true, url: parsed };
}

export function assert_client_search_url(url: string, method: string): void {
  const check = check_client_search_url(url, method);
  if (!check.ok) throw new ClientSearchUrlBlockedError(check.reason);
}
