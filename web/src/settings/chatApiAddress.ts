// The address of a self-hosted model server on this machine or the local network.
import { isPrivateNetworkHost } from '@/gateway/apiBase';
import { readLocalSetting, writeLocalSetting } from './localSettingStorage';

export const CHAT_API_BASE_URL_KEY = 'quorvel.chatApi.baseUrl';
/** The build's default local model server address. */
export const DEFAULT_LOCAL_CHAT_API_URL = 'http://localhost:11434';

export type LocalAddressRefusal =
  | 'invalid_url'
  | 'scheme_not_allowed'
  | 'credentials_in_url'
  | 'invalid_port'
  | 'remote_host_not_allowed';

export type LocalAddressCheck =
  { ok: true; url: string } | { ok: false; reason: LocalAddressRefusal };

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** Typed text → a plain http(s) address without trailing "/", query or fragment, or null. */
export function normalizeChatApiBaseUrl(typed: string): string | null {
  const text = typed
    .trim()
    .replace(/[\uFF1A\uFE55\u2236]/g, ':')
    .replace(/\uFF0F/g, '/')
    .replace(/\s+/g, '')
    .replace(/\/+$/, '');
  if (!text) return null;
  const url = parseUrl(text);
  if (!url || (url.protocol !== 'http:' && url.protocol !== 'https:')) return null;
  const origin = `${url.protocol}//${url.host}`;
  if (url.pathname === '' || url.pathname === '/') return origin;
  return `${origin}${url.pathname.replace(/\/+$/, '')}`;
}

/** The port as written in the address ("" when none), since URL drops a default port. */
function writtenPort(address: string): string | null {
  const match = /^[a-z][a-z0-9+.-]*:\/\/(?:[^@/?#]*@)?(\[[^\]]*\]|[^:/?#]*)(?::([^/?#]*))?/i.exec(
    address,
  );
  return match ? (match[2] ?? null) : null;
}

export function checkLocalChatApiUrl(address: string): LocalAddressCheck {
  const url = parseUrl(address);
  if (!url) return { ok: false, reason: 'invalid_url' };
  if (url.protocol !== 'http:' && url.protocol !== 'https:')
    return { ok: false, reason: 'scheme_not_allowed' };
  if (url.username || url.password) return { ok: false, reason: 'credentials_in_url' };
  const port = writtenPort(address);
  if (port !== null) {
    const value = /^\d+$/.test(port) ? Number(port) : NaN;
    if (!Number.isInteger(value) || value < 1 || value > 65535)
      return { ok: false, reason: 'invalid_port' };
  }
  if (!isPrivateNetworkHost(url.hostname)) return { ok: false, reason: 'remote_host_not_allowed' };
  return { ok: true, url: address };
}

function acceptedAddress(text: string): string | null {
  const normalized = normalizeChatApiBaseUrl(text);
  if (!normalized) return null;
  const check = checkLocalChatApiUrl(normalized);
  return check.ok ? check.url : null;
}

/** The saved override; a stored address that no longer passes the check is removed. */
export function readChatApiBaseUrlOverride(): string | null {
  const stored = readLocalSetting(CHAT_API_BASE_URL_KEY);
  if (stored === null) return null;
  const accepted = acceptedAddress(stored);
  if (!accepted && stored.trim()) writeLocalSetting(CHAT_API_BASE_URL_KEY, null);
  return accepted;
}

export function writeChatApiBaseUrlOverride(text: string | null): void {
  const accepted = text === null || !text.trim() ? null : acceptedAddress(text);
  writeLocalSetting(CHAT_API_BASE_URL_KEY, accepted);
}

/** Where model tasks go: a local model server, or the gateway's chat API. */
export type ChatApiRoute = 'local' | 'hosted';

export type ChatApiConfigCheck =
  { ok: true; baseUrl: string } | { ok: false; reason: LocalAddressRefusal; route: ChatApiRoute };

/**
 * Whether the chat API base of a route can be used: a local server's address must pass the local
 * address rule; the gateway's must be an http(s) address without credentials (a relative base is
 * the page's own origin). An empty base is reported as it is, for the caller's "no base" rule.
 */
export function checkChatApiConfig(base: string, route: ChatApiRoute): ChatApiConfigCheck {
  const baseUrl = base.trim();
  if (baseUrl === '') return { ok: true, baseUrl };
  if (route === 'local') {
    const check = checkLocalChatApiUrl(baseUrl);
    return check.ok ? { ok: true, baseUrl } : { ok: false, reason: check.reason, route };
  }
  let url: URL;
  try {
    url = new URL(baseUrl, typeof window === 'undefined' ? undefined : window.location.href);
  } catch {
    return { ok: false, reason: 'invalid_url', route };
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:')
    return { ok: false, reason: 'scheme_not_allowed', route };
  if (url.username || url.password) return { ok: false, reason: 'credentials_in_url', route };
  return { ok: true, baseUrl };
}
