// Who the client is: the version record, the client kind and the version headers every gateway
// request of the page carries. The version arithmetic the update checks and the About panel use
// is in clientVersionNumbers.
import { isDesktopShell, isNativeMobile, nativePlatformName } from '@/shell/platform';
import { buildSettings } from './buildSettings';

export const QUORVEL_CLIENT_HEADER = 'X-Quorvel-Client';
export const DESKTOP_CLIENT_KIND = 'quorvel-desktop';
export const DESKTOP_VERSION_SOURCE = 'desktop-shell';

export interface ClientVersionInfo {
  version: string;
  platformVersion: string;
  clientRevision: number;
  versionCode: number;
  build: string;
  source: string;
}

export interface ParsedVersion {
  major: number;
  minor: number;
  patch: number;
}

function finiteNumber(text: string): number | null {
  if (!text.trim()) return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export function getBundledAppVersion(): string {
  return buildSettings().appVersion.trim() || '0.0.0-dev';
}

export function getBundledPlatformVersion(): string {
  return buildSettings().platformVersion.trim() || getBundledAppVersion();
}

export function getBundledClientRevision(): number {
  return Math.trunc(finiteNumber(buildSettings().clientRevision) ?? 0);
}

export function getBundledVersionCode(): number {
  const settings = buildSettings();
  const code = finiteNumber(settings.versionCode);
  if (code !== null && code > 0) return Math.trunc(code);
  const build = finiteNumber(settings.appBuild);
  if (build !== null && build > 0) return Math.trunc(build);
  return 0;
}

export function getBundledAppBuild(): string {
  const code = getBundledVersionCode();
  if (code > 0) return String(code);
  return buildSettings().appBuild.trim() || 'dev';
}

export function getBundledClientVersion(): ClientVersionInfo {
  return {
    version: getBundledAppVersion(),
    platformVersion: getBundledPlatformVersion(),
    clientRevision: getBundledClientRevision(),
    versionCode: getBundledVersionCode(),
    build: getBundledAppBuild(),
    source: 'bundled',
  };
}

export function quorvelClientId(): string | null {
  if (isDesktopShell()) return DESKTOP_CLIENT_KIND;
  if (isNativeMobile()) {
    const platform = nativePlatformName();
    if (platform === 'ios') return 'quorvel-mobile-ios';
    if (platform === 'android') return 'quorvel-mobile-android';
  }
  return null;
}

export function clientVersionRequestHeaders(): Record<string, string> {
  const info = getBundledClientVersion();
  const headers: Record<string, string> = {
    'X-Quorvel-Gateway-Version': info.platformVersion,
    'X-Quorvel-Platform-Version': info.platformVersion,
    'X-Quorvel-Client-Version': info.version,
    'X-Quorvel-Client-Build': info.versionCode !== 0 ? String(info.versionCode) : info.build,
  };
  if (info.clientRevision > 0) headers['X-Quorvel-Client-Revision'] = String(info.clientRevision);
  const kind = quorvelClientId();
  if (kind) headers[QUORVEL_CLIENT_HEADER] = kind;
  return headers;
}

function withoutNames(headers: Record<string, string>, names: string[]): Record<string, string> {
  const lower = new Set(names.map((n) => n.toLowerCase()));
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(headers))
    if (!lower.has(name.toLowerCase())) out[name] = value;
  return out;
}

/** The given headers, then the version headers, which replace given ones of the same name. */
export function mergeClientVersionHeaders(
  headers: Record<string, string> = {},
): Record<string, string> {
  const version = clientVersionRequestHeaders();
  return { ...withoutNames(headers, Object.keys(version)), ...version };
}

export function clientOriginHeaders(): Record<string, string> {
  if (typeof window === 'undefined') return {};
  const origin = (window.location?.origin ?? '').trim();
  if (!origin || origin === 'null') return {};
  return { 'X-Quorvel-Client-Origin': origin };
}

export { withoutNames as withoutHeaderNames };
