// Who the client is: the version record, the version arithmetic shared with the update checks,
// the client kind and the version headers every gateway request of the page carries.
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

/** Trim, drop one leading "v", then three dot-separated numbers; the rest is ignored. */
export function parseVersion(text: string): ParsedVersion | null {
  const match = /^[vV]?(\d+)\.(\d+)\.(\d+)/.exec(text.trim());
  if (!match) return null;
  return { major: Number(match[1]), minor: Number(match[2]), patch: Number(match[3]) };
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

/** Asks the desktop shell for its version; the numbers always come from the build settings. */
export async function resolveClientVersion(
  askShell: () => Promise<unknown> = async () => {
    const { invoke } = await import('@/shell/hostBridge');
    return invoke('plugin:app|version');
  },
): Promise<ClientVersionInfo> {
  const bundled = getBundledClientVersion();
  if (!isDesktopShell()) return bundled;
  try {
    const answer = await askShell();
    if (typeof answer === 'string' && answer.trim())
      return { ...bundled, source: DESKTOP_VERSION_SOURCE };
  } catch {
    // the built-in record stands
  }
  return bundled;
}

function checkRevision(revision: number): void {
  if (!Number.isFinite(revision) || revision < 0 || revision > 999)
    throw new Error(`clientRevision must be 0–999, got ${revision}`);
}

export function platformCode(version: ParsedVersion): number {
  return version.major * 1_000_000 + version.minor * 1_000 + version.patch;
}

export function versionCodeFor(platformVersion: string, revision: number): number {
  checkRevision(revision);
  const parsed = parseVersion(platformVersion);
  if (!parsed) throw new Error(`Invalid platform version: ${platformVersion}`);
  return platformCode(parsed) * 1_000 + revision;
}

export function composeClientVersion(train: string, revision: number): string {
  const parsed = parseVersion(train);
  if (!parsed) throw new Error(`Invalid gateway train: ${train}`);
  if (parsed.patch !== 0) throw new Error(`gateway train must end in .0 (got ${train})`);
  checkRevision(revision);
  return `${parsed.major}.${parsed.minor}.${revision}`;
}

export function platformVersionFromCode(code: number): string | null {
  if (!Number.isFinite(code) || code < 0) return null;
  const rest = Math.floor(code / 1_000);
  const major = Math.floor(rest / 1_000_000);
  const minor = Math.floor((rest % 1_000_000) / 1_000);
  const patch = rest % 1_000;
  return `${major}.${minor}.${patch}`;
}

export function compareVersions(a: string, b: string): number {
  const left = parseVersion(a);
  const right = parseVersion(b);
  if (!left || !right) return 0;
  return left.major - right.major || left.minor - right.minor || left.patch - right.patch;
}

export function isNewerVersion(candidate: string, current: string): boolean {
  return compareVersions(candidate, current) > 0;
}

export function formatClientVersionLabel(info: ClientVersionInfo): string {
  const parsed = parseVersion(info.version);
  if (parsed && parsed.patch === 0 && info.clientRevision > 0) {
    try {
      return composeClientVersion(info.version, info.clientRevision);
    } catch {
      // fall through to the plain version
    }
  }
  return info.version.trim();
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
