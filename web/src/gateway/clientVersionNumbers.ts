// The version arithmetic shared with the update checks and the About panel (parsing, the version
// codes, the label), and the version the desktop shell reports.
import { isDesktopShell } from '@/shell/platform';
import {
  DESKTOP_VERSION_SOURCE,
  getBundledClientVersion,
  type ClientVersionInfo,
  type ParsedVersion,
} from './clientVersion';

/** Trim, drop one leading "v", then three dot-separated numbers; the rest is ignored. */
export function parseVersion(text: string): ParsedVersion | null {
  const match = /^[vV]?(\d+)\.(\d+)\.(\d+)/.exec(text.trim());
  if (!match) return null;
  return { major: Number(match[1]), minor: Number(match[2]), patch: Number(match[3]) };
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
