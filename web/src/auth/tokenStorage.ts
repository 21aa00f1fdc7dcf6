// The page's sign-in tokens and the small pieces of sign-in state beside them. On the desktop
// the host keeps the tokens (protected per user); the page holds them in memory. On the hosted
// web the browser's cookies carry the session and the page holds no token at all. No token
// text is ever written to page storage.
import { invoke } from '@/shell/hostBridge';
import { isDesktopShell, isHostedWeb, isNativeMobile, nativePlatformName } from '@/shell/platform';

export const ACCESS_TOKEN_KEY = 'quorvel.auth.accessToken';
export const REFRESH_TOKEN_KEY = 'quorvel.auth.refreshToken';
export const API_BASE_KEY = 'quorvel.auth.apiBaseUrl';
export const HOSTED_SESSION_KEY = 'quorvel.auth.hostedSession';
export const CSRF_KEY = 'quorvel.auth.csrf';
export const CSRF_COOKIE = 'quorvel_csrf';

/** The mobile shell's protected credential storage, reached only on native mobile. */
export interface MobileCredentialStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string | null): Promise<void>;
  getPlain(key: string): Promise<string | null>;
  removePlain(key: string): Promise<void>;
}

let mobileStore: MobileCredentialStore | null = null;

/** Installed by the mobile build at start; the desktop and web builds never set it. */
export function setMobileCredentialStore(store: MobileCredentialStore | null): void {
  mobileStore = store;
}

interface TokenKind {
  storageKey: string;
  getCommand: string;
  setCommand: string;
  memory: string | null;
  pending: Promise<string | null> | null;
}

const access: TokenKind = {
  storageKey: ACCESS_TOKEN_KEY,
  getCommand: 'auth_get_access_token',
  setCommand: 'auth_set_access_token',
  memory: null,
  pending: null,
};
const refresh: TokenKind = {
  storageKey: REFRESH_TOKEN_KEY,
  getCommand: 'auth_get_refresh_token',
  setCommand: 'auth_set_refresh_token',
  memory: null,
  pending: null,
};

function nonEmpty(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  return trimmed ? trimmed : null;
}

function localGet(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function localRemove(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // ignored
  }
}

async function readPersisted(kind: TokenKind): Promise<string | null> {
  if (isNativeMobile()) {
    const store = mobileStore;
    if (!store) return null;
    const secure = nonEmpty(await store.get(kind.storageKey).catch(() => null));
    if (secure) return secure;
    return nonEmpty(await store.getPlain(kind.storageKey).catch(() => null));
  }
  if (isDesktopShell()) {
    const fromHost = nonEmpty(await invoke(kind.getCommand).catch(() => null));
    if (fromHost) return fromHost;
  }
  return nonEmpty(localGet(kind.storageKey));
}

function hydrate(kind: TokenKind): Promise<string | null> {
  if (isHostedWeb()) {
    kind.memory = null;
    localRemove(kind.storageKey);
    return Promise.resolve(null);
  }
  if (kind.pending) return kind.pending;
  const pending = readPersisted(kind)
    .catch(() => null)
    .then((token) => {
      kind.memory = token;
      kind.pending = null;
      return token;
    });
  kind.pending = pending;
  return pending;
}

async function store(kind: TokenKind, token: string | null): Promise<void> {
  if (isHostedWeb()) {
    kind.memory = null;
    localRemove(kind.storageKey);
    return;
  }
  kind.memory = token;
  localRemove(kind.storageKey);
  try {
    if (isNativeMobile()) {
      if (mobileStore) {
        await mobileStore.set(kind.storageKey, token);
        await mobileStore.removePlain(kind.storageKey);
      }
    } else if (isDesktopShell()) {
      await invoke(kind.setCommand, { token: token ?? '' });
    }
  } catch {
    // memory keeps the new value until the next hydration
  }
}

export function hydrateAccessTokenFromSecureStore(): Promise<string | null> {
  return hydrate(access);
}

export function hydrateRefreshTokenFromSecureStore(): Promise<string | null> {
  return hydrate(refresh);
}

export function getStoredAccessToken(): string | null {
  if (access.memory) return access.memory;
  if (isHostedWeb()) return null;
  return nonEmpty(localGet(ACCESS_TOKEN_KEY));
}

export function getStoredRefreshToken(): string | null {
  return isHostedWeb() ? null : refresh.memory;
}

export function setStoredAccessToken(token: string | null): Promise<void> {
  return store(access, token);
}

export function setStoredRefreshToken(token: string | null): Promise<void> {
  return store(refresh, token);
}

export async function clearStoredTokens(): Promise<void> {
  access.memory = null;
  refresh.memory = null;
  await Promise.all([setStoredAccessToken(null), setStoredRefreshToken(null)]);
}

export function clearAuthClientStorage(): void {
  access.memory = null;
  refresh.memory = null;
  void clearStoredTokens();
  localRemove(ACCESS_TOKEN_KEY);
  localRemove(API_BASE_KEY);
  setHostedSessionActive(false);
  setStoredCsrfToken(null);
}

export function sanitizeRegionalApiBaseUrl(text: string): string | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.username || url.password) return null;
  const path = url.pathname.replace(/\/+$/, '');
  let result = `${url.protocol}//${url.host}${path}`;
  if (result.endsWith('/v1')) result = result.slice(0, -3);
  return result;
}

export function mapLoopbackHostForMobile(address: string): string {
  if (!isNativeMobile() || !address.trim()) return address;
  try {
    const url = new URL(address.includes('://') ? address : `http://${address}`);
    const loopback = ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname);
    if (loopback) {
      url.hostname = nativePlatformName() === 'android' ? '10.0.2.2' : '127.0.0.1';
      return url.toString().replace(/\/+$/, '');
    }
    return address.replace(/\/+$/, '');
  } catch {
    return address;
  }
}

export function getStoredRegionalApiBaseUrl(): string | null {
  try {
    const raw = window.localStorage.getItem(API_BASE_KEY);
    const clean = raw === null ? null : sanitizeRegionalApiBaseUrl(raw);
    return clean === null ? null : mapLoopbackHostForMobile(clean);
  } catch {
    return null;
  }
}

export function setStoredRegionalApiBaseUrl(address: string | null): void {
  try {
    const clean = address === null ? null : sanitizeRegionalApiBaseUrl(address);
    if (clean === null) window.localStorage.removeItem(API_BASE_KEY);
    else window.localStorage.setItem(API_BASE_KEY, clean);
  } catch {
    // ignored
  }
}

export function isHostedSessionActive(): boolean {
  try {
    return window.sessionStorage.getItem(HOSTED_SESSION_KEY) === '1';
  } catch {
    return false;
  }
}

export function setHostedSessionActive(active: boolean): void {
  try {
    if (active) window.sessionStorage.setItem(HOSTED_SESSION_KEY, '1');
    else window.sessionStorage.removeItem(HOSTED_SESSION_KEY);
  } catch {
    // ignored
  }
}

export function setStoredCsrfToken(token: string | null): void {
  try {
    const trimmed = token?.trim() ?? '';
    if (trimmed) window.sessionStorage.setItem(CSRF_KEY, trimmed);
    else window.sessionStorage.removeItem(CSRF_KEY);
  } catch {
    // ignored
  }
}

export function readCsrfTokenFromDocument(): string | null {
  try {
    const stored = nonEmpty(window.sessionStorage.getItem(CSRF_KEY));
    if (stored) return stored;
  } catch {
    // fall through to the cookie
  }
  if (typeof document === 'undefined') return null;
  for (const part of document.cookie.split(';')) {
    const trimmed = part.trim();
    if (trimmed.startsWith(`${CSRF_COOKIE}=`)) {
      try {
        return decodeURIComponent(trimmed.slice(CSRF_COOKIE.length + 1));
      } catch {
        return trimmed.slice(CSRF_COOKIE.length + 1);
      }
    }
  }
  return null;
}

/** Forgets in-memory tokens; tests start from a clean page with it. */
export function resetTokenMemoryForTests(): void {
  access.memory = null;
  access.pending = null;
  refresh.memory = null;
  refresh.pending = null;
}
