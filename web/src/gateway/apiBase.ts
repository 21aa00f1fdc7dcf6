// Where the gateway is: the built-in base, the regional base adopted at sign-in, and the URL of
// an API path on the running platform.
import {
  getStoredAccessToken,
  getStoredRegionalApiBaseUrl,
  isHostedSessionActive,
  mapLoopbackHostForMobile,
  sanitizeRegionalApiBaseUrl,
  setStoredRegionalApiBaseUrl,
} from '@/auth/tokenStorage';
import { isDesktopShell, isGuestBrowsing, isNativeMobile } from '@/shell/platform';
import { buildSettings } from './buildSettings';

const MOBILE_FALLBACK_BASE = 'http://127.0.0.1:8787';

function withoutTrailingSlashes(text: string): string {
  return text.replace(/\/+$/, '');
}

export function builtInApiBase(): string | null {
  const settings = buildSettings();
  const primary = withoutTrailingSlashes(settings.apiBase.trim());
  if (primary) return primary;
  const global = withoutTrailingSlashes(settings.globalApiBase.trim());
  return global || null;
}

const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

export function isPrivateNetworkHost(host: string): boolean {
  let name = host.toLowerCase();
  if (name.startsWith('[') && name.endsWith(']')) name = name.slice(1, -1);
  if (!name) return false;
  if (name === 'localhost' || name.endsWith('.localhost') || name === '0.0.0.0') return true;
  if (name.endsWith('.local')) return true;
  const v4 = IPV4.exec(name);
  if (v4) {
    const octets = v4.slice(1).map(Number);
    if (octets.some((o) => o > 255)) return false;
    const [a, b] = octets as [number, number, number, number];
    if (a === 10 || a === 127 || a === 0) return true;
    if (a === 169 && b === 254) return true;
    if (a === 172 && b >= 16 && b <= 31) return true;
    return a === 192 && b === 168;
  }
  if (name.includes(':')) {
    const zone = name.indexOf('%');
    const address = zone >= 0 ? name.slice(0, zone) : name;
    return (
      address === '::1' ||
      address === '::' ||
      address.startsWith('fe80:') ||
      address.startsWith('fc') ||
      address.startsWith('fd')
    );
  }
  return false;
}

/** Loopback only: "localhost", 127.0.0.0/8 and ::1. */
export function isLoopbackHost(host: string): boolean {
  let name = host.toLowerCase();
  if (name.startsWith('[') && name.endsWith(']')) name = name.slice(1, -1);
  if (name === 'localhost' || name.endsWith('.localhost') || name === '::1') return true;
  const v4 = IPV4.exec(name);
  return Boolean(v4 && Number(v4[1]) === 127 && v4.slice(1).every((o) => Number(o) <= 255));
}

function hostOf(url: string): string | null {
  try {
    return new URL(url).hostname;
  } catch {
    return null;
  }
}

function isPublicHttps(url: string): boolean {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'https:' && !isPrivateNetworkHost(parsed.hostname);
  } catch {
    return false;
  }
}

function candidateBase(): string | null {
  const storedRaw = getStoredRegionalApiBaseUrl();
  const stored = storedRaw ? withoutTrailingSlashes(storedRaw.trim()) : null;
  const builtIn = builtInApiBase();
  if (stored && builtIn && isPublicHttps(builtIn)) {
    const host = hostOf(stored);
    if (host !== null && (host === '10.0.2.2' || isPrivateNetworkHost(host))) return builtIn;
  }
  return stored || builtIn;
}

export function resolveApiBase(): string {
  if (isDesktopShell()) return candidateBase() ?? builtInApiBase() ?? '';
  if (isNativeMobile())
    return withoutTrailingSlashes(
      mapLoopbackHostForMobile(candidateBase() ?? MOBILE_FALLBACK_BASE),
    );
  return builtInApiBase() ?? '';
}

/** The base the desktop would use, on every platform (the server configuration reads it). */
export function desktopStyleApiBase(): string {
  return candidateBase() ?? '';
}

export function apiUrl(path: string): string {
  const slashed = path.startsWith('/') ? path : `/${path}`;
  const base = resolveApiBase();
  return base ? `${base}${slashed}` : slashed;
}

export function regionalApiBase(region: string): string {
  const settings = buildSettings();
  const global = withoutTrailingSlashes(settings.globalApiBase.trim()) || builtInApiBase() || '';
  if (region === 'cn') return withoutTrailingSlashes(settings.cnApiBase.trim()) || global;
  if (region === 'eu') return withoutTrailingSlashes(settings.euApiBase.trim()) || global;
  return global;
}

/**
 * Takes a base named by a gateway answer. Only https, or plain http to a loopback address,
 * is accepted: a plain-http base elsewhere would send the tokens in the clear.
 */
export function adoptRegionalApiBase(url: string): boolean {
  const clean = sanitizeRegionalApiBaseUrl(url);
  if (!clean) return false;
  let parsed: URL;
  try {
    parsed = new URL(clean);
  } catch {
    return false;
  }
  if (parsed.protocol !== 'https:' && !isLoopbackHost(parsed.hostname)) return false;
  if (getStoredRegionalApiBaseUrl() !== clean) setStoredRegionalApiBaseUrl(clean);
  return true;
}

export function adoptUserRegion(
  region: string | undefined,
  apiBaseUrl: string | undefined,
): boolean {
  if (apiBaseUrl && adoptRegionalApiBase(apiBaseUrl)) return true;
  if (getStoredRegionalApiBaseUrl()) return true;
  const base = regionalApiBase(region ?? '');
  if (!base) return false;
  setStoredRegionalApiBaseUrl(base);
  return true;
}

export function usesHostedApi(): boolean {
  const signed = Boolean(getStoredAccessToken()) || isHostedSessionActive();
  const stored = getStoredRegionalApiBaseUrl();
  if (signed && stored) return true;
  const built = sanitizeRegionalApiBaseUrl(buildSettings().apiBase);
  if (stored || built) return signed || isDesktopShell() || isNativeMobile() || isGuestBrowsing();
  return false;
}

export const usesOpenAiGateway = usesHostedApi;

export function toOpenAiV1Base(base: string): string {
  const trimmed = withoutTrailingSlashes(base);
  return trimmed.endsWith('/v1') ? trimmed : `${trimmed}/v1`;
}
