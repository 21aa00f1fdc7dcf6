// One update check: the release manifest (or, on iOS, the App Store listing) against the running
// version, then on the desktop the updater's own answer, merged into one result.
import { getBundledPlatformVersion, type ClientVersionInfo } from '@/gateway/clientVersion';
import { resolveClientVersion, versionCodeFor } from '@/gateway/clientVersionNumbers';
import { isDesktopShell, isNativeMobile, nativePlatformName } from '@/shell/platform';
import { lookupAppStoreListing, type AppStoreFailure } from './appStoreLookup';
import {
  decodeUpdaterVersion,
  isBelowMinimum,
  isNewerRelease,
  compareVersions,
  releaseKey,
  type ReleaseRef,
} from './releaseVersions';
import { checkAppUpdate, type UpdaterFailure } from './updaterBridge';
import {
  fetchUpdateManifest,
  releaseStoreUrl,
  type ClientRelease,
  type FetchLike,
  type LocalizedTexts,
  type ManifestFailure,
} from './updateManifest';
import { readUpdatePrefs, writeUpdatePrefs, type UpdatePrefs } from './updatePrefs';
import { nextCheckTime } from './updateSchedule';

export type UpdateStatus = 'up_to_date' | 'update_available' | 'dismissed' | 'error';

export interface UpdateCheckResult {
  status: UpdateStatus;
  currentVersion: string;
  currentVersionCode?: number;
  currentPlatformVersion: string;
  latestVersion?: string;
  latestVersionCode?: number;
  minSupportedVersion?: string;
  belowMinSupported?: boolean;
  breaking?: boolean;
  breakingNotice?: LocalizedTexts;
  releaseNotes?: LocalizedTexts;
  affectedSettings?: string[];
  storeUrl?: string;
  inAppUpdateAvailable?: boolean;
  errorReason?: ManifestFailure | AppStoreFailure | UpdaterFailure;
  checkedAt: string;
  prefs: UpdatePrefs;
}

export interface RunUpdateCheckOptions {
  now?: Date;
  manifestUrl?: string;
  channel?: string;
  scheduleNext?: boolean;
  fetchImpl?: FetchLike;
  resolveVersion?: () => Promise<ClientVersionInfo>;
}

function currentFields(current: ClientVersionInfo) {
  return {
    currentVersion: current.version,
    ...(current.versionCode !== 0 ? { currentVersionCode: current.versionCode } : {}),
    currentPlatformVersion: current.platformVersion,
  };
}

function currentRelease(current: ClientVersionInfo): ReleaseRef {
  return current.versionCode > 0
    ? { version: current.version, versionCode: current.versionCode }
    : { version: current.version };
}

export async function runUpdateCheck(
  options: RunUpdateCheckOptions = {},
): Promise<UpdateCheckResult> {
  const now = options.now ?? new Date();
  const checkedAt = now.toISOString();
  const current = await (options.resolveVersion ?? (() => resolveClientVersion()))();
  const prefs = readUpdatePrefs();
  const patch: Partial<UpdatePrefs> = { lastCheckAt: checkedAt };
  if (options.scheduleNext !== false) patch.nextCheckAt = nextCheckTime(now);

  if (isNativeMobile() && nativePlatformName() === 'ios') {
    const lookup = await lookupAppStoreListing(options.fetchImpl);
    const manifest = await fetchUpdateManifest(
      options.manifestUrl,
      options.channel ?? prefs.channel,
      options.fetchImpl,
    );
    const written = writeUpdatePrefs(patch);
    if (!lookup.ok)
      return {
        status: 'error',
        ...currentFields(current),
        errorReason: lookup.reason,
        checkedAt,
        prefs: written,
      };
    return appStoreEvaluation(
      current,
      lookup.listing,
      manifest.ok ? manifest.release : null,
      checkedAt,
      written,
    );
  }

  const manifest = await fetchUpdateManifest(
    options.manifestUrl,
    options.channel ?? prefs.channel,
    options.fetchImpl,
  );
  const written = writeUpdatePrefs(patch);
  if (!manifest.ok)
    return {
      status: 'error',
      ...currentFields(current),
      errorReason: manifest.reason,
      checkedAt,
      prefs: written,
    };

  const release = manifest.release;
  const latest: ReleaseRef = { version: release.version.trim() };
  if (typeof release.versionCode === 'number' && release.versionCode > 0)
    latest.versionCode = release.versionCode;
  const minimum =
    typeof release.minSupportedVersion === 'string' ? release.minSupportedVersion.trim() : '';
  const belowMinSupported = isBelowMinimum(current.platformVersion, minimum);
  const result: UpdateCheckResult = {
    status: 'up_to_date',
    ...currentFields(current),
    latestVersion: latest.version,
    ...(latest.versionCode !== undefined ? { latestVersionCode: latest.versionCode } : {}),
    ...(minimum ? { minSupportedVersion: minimum } : {}),
    belowMinSupported,
    breaking: release.breaking === true,
    breakingNotice: release.breakingNotice,
    releaseNotes: release.releaseNotes,
    affectedSettings: release.affectedSettings,
    storeUrl: releaseStoreUrl(release),
    inAppUpdateAvailable: false,
    checkedAt,
    prefs: written,
  };
  if (!belowMinSupported && written.dismissedReleaseKey === releaseKey(latest))
    result.status = 'dismissed';
  else if (!isNewerRelease(latest, currentRelease(current)) && !belowMinSupported)
    result.status = 'up_to_date';
  else result.status = 'update_available';

  if (isDesktopShell()) await mergeUpdaterAnswer(result, current);
  return result;
}

async function mergeUpdaterAnswer(
  result: UpdateCheckResult,
  current: ClientVersionInfo,
): Promise<void> {
  const answer = await checkAppUpdate();
  if (!answer.ok) {
    result.inAppUpdateAvailable = false;
    return;
  }
  result.inAppUpdateAvailable = true;
  if (result.status === 'dismissed' || result.status === 'update_available') return;
  result.status = 'update_available';
  const decoded = decodeUpdaterVersion(
    answer.version,
    current.platformVersion || getBundledPlatformVersion(),
  );
  result.latestVersion = decoded ? decoded.version : answer.version.trim();
  if (decoded) {
    try {
      result.latestVersionCode = versionCodeFor(decoded.platformVersion, decoded.revision);
    } catch {
      // the manifest's code stays
    }
  }
}

function appStoreEvaluation(
  current: ClientVersionInfo,
  listing: { version: string; storeUrl?: string },
  release: ClientRelease | null,
  checkedAt: string,
  prefs: UpdatePrefs,
): UpdateCheckResult {
  const matches = release !== null && compareVersions(release.version, listing.version) === 0;
  const newer = compareVersions(listing.version, current.version) > 0;
  const minimum =
    matches && typeof release.minSupportedVersion === 'string'
      ? release.minSupportedVersion.trim()
      : '';
  const belowMinSupported = matches && isBelowMinimum(current.platformVersion, minimum) && newer;
  const code =
    matches && typeof release.versionCode === 'number' && release.versionCode > 0
      ? release.versionCode
      : undefined;
  const iosEntry = matches ? release.platforms?.ios?.storeUrl : undefined;
  const result: UpdateCheckResult = {
    status: 'up_to_date',
    ...currentFields(current),
    latestVersion: listing.version,
    ...(code !== undefined ? { latestVersionCode: code } : {}),
    ...(minimum ? { minSupportedVersion: minimum } : {}),
    belowMinSupported,
    breaking: matches ? release.breaking === true : false,
    breakingNotice: matches ? release.breakingNotice : undefined,
    releaseNotes: matches ? release.releaseNotes : undefined,
    affectedSettings: matches ? release.affectedSettings : undefined,
    storeUrl: listing.storeUrl ?? iosEntry,
    inAppUpdateAvailable: false,
    checkedAt,
    prefs,
  };
  if (newer) {
    const key = releaseKey({
      version: listing.version,
      ...(code !== undefined ? { versionCode: code } : {}),
    });
    result.status =
      !belowMinSupported && prefs.dismissedReleaseKey === key ? 'dismissed' : 'update_available';
  } else {
    result.belowMinSupported = false;
  }
  return result;
}
