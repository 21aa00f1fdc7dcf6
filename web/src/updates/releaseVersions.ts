// Version arithmetic of releases: release keys, release order, the updater's version texts and
// the label shown for a version and its code.
import {
  compareVersions,
  composeClientVersion,
  parseVersion,
  platformCode,
  platformVersionFromCode,
  versionCodeFor,
} from '@/gateway/clientVersionNumbers';

export { compareVersions };

export interface ReleaseRef {
  version: string;
  versionCode?: number;
}

const isNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value);

export function releaseKey(release: ReleaseRef): string {
  return isNumber(release.versionCode)
    ? `${release.version}@${release.versionCode}`
    : release.version;
}

/** A stored release key back as a release; the code is dropped when it is not a finite number. */
export function parseReleaseKey(key: string): ReleaseRef {
  const at = key.lastIndexOf('@');
  if (at < 0) return { version: key };
  const code = Number(key.slice(at + 1));
  const version = key.slice(0, at);
  return Number.isFinite(code) && key.slice(at + 1).trim() !== ''
    ? { version, versionCode: code }
    : { version };
}

export function compareReleases(a: ReleaseRef, b: ReleaseRef): number {
  if (isNumber(a.versionCode) && isNumber(b.versionCode) && a.versionCode !== b.versionCode)
    return a.versionCode - b.versionCode;
  return compareVersions(a.version, b.version);
}

export function isNewerRelease(candidate: ReleaseRef, current: ReleaseRef): boolean {
  return compareReleases(candidate, current) > 0;
}

/** Older than the minimum; false when either text is blank or does not parse. */
export function isBelowMinimum(version: string, minimum: string): boolean {
  if (!version.trim() || !minimum.trim()) return false;
  if (!parseVersion(version) || !parseVersion(minimum)) return false;
  return compareVersions(version, minimum) < 0;
}

export interface DecodedUpdaterVersion {
  version: string;
  revision: number;
  platformVersion: string;
}

/** Splits an updater version into display version, client revision and platform version. */
export function decodeUpdaterVersion(
  version: string,
  platformVersion?: string,
): DecodedUpdaterVersion | null {
  const v = parseVersion(version);
  if (!v) return null;
  if (v.patch >= 1000) {
    const patch = Math.floor(v.patch / 1000);
    const joined = `${v.major}.${v.minor}.${patch}`;
    return { version: joined, revision: v.patch % 1000, platformVersion: joined };
  }
  const platform = platformVersion ? parseVersion(platformVersion) : null;
  if (
    platform &&
    platform.major === v.major &&
    platform.minor === v.minor &&
    platform.patch === 0
  ) {
    try {
      return {
        version: composeClientVersion(platformVersion!, v.patch),
        revision: v.patch,
        platformVersion: `${platform.major}.${platform.minor}.0`,
      };
    } catch {
      return null;
    }
  }
  const plain = `${v.major}.${v.minor}.${v.patch}`;
  if (
    platform &&
    platform.major === v.major &&
    platform.minor === v.minor &&
    platform.patch === v.patch
  )
    return { version: plain, revision: 0, platformVersion: plain };
  return { version: plain, revision: v.patch, platformVersion: `${v.major}.${v.minor}.0` };
}

/** The version code of an updater version; undefined when it does not parse or on any error. */
export function versionCodeFromUpdaterVersion(
  version: string,
  platformVersion?: string,
): number | undefined {
  try {
    const v = parseVersion(version);
    if (!v) return undefined;
    const platform = platformVersion ? parseVersion(platformVersion) : null;
    if (v.patch >= 1000) {
      const base = platform ?? {
        major: v.major,
        minor: v.minor,
        patch: Math.floor(v.patch / 1000),
      };
      return platformCode(base) * 1000 + (v.patch % 1000);
    }
    if (
      platform &&
      platform.major === v.major &&
      platform.minor === v.minor &&
      platform.patch === 0
    )
      return versionCodeFor(platformVersion!, v.patch);
    return versionCodeFor(`${v.major}.${v.minor}.0`, v.patch);
  } catch {
    return undefined;
  }
}

/** The label shown for a version and an optional code. */
export function formatReleaseLabel(version: string, versionCode?: number | null): string {
  const trimmed = version.trim();
  if (!isNumber(versionCode) || versionCode <= 0) return trimmed;
  const revision = versionCode % 1000;
  const platform = platformVersionFromCode(versionCode);
  const parsed = parseVersion(trimmed);
  if (parsed && (revision === 0 || revision === parsed.patch)) return trimmed;
  if (!platform) return trimmed;
  const platformParsed = parseVersion(platform);
  if (platformParsed && platformParsed.patch === 0) {
    try {
      return composeClientVersion(platform, revision);
    } catch {
      // fall through
    }
  }
  return revision > 0 ? `${platform} (rev ${revision})` : platform;
}
