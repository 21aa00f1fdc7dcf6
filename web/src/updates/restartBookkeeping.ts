// An installed update that waits for a restart, and the notice that an update was applied.
import type { ClientVersionInfo } from '@/gateway/clientVersion';
import { resolveClientVersion } from '@/gateway/clientVersionNumbers';
import { isNewerRelease, parseReleaseKey, releaseKey, type ReleaseRef } from './releaseVersions';
import { readUpdatePrefs, writeUpdatePrefs } from './updatePrefs';

export function markPendingRestart(release: ReleaseRef, now: Date = new Date()): void {
  writeUpdatePrefs({
    pendingRestartAt: now.toISOString(),
    pendingRestartReleaseKey: releaseKey(release),
    restartBannerDismissedReleaseKey: null,
  });
}

export function clearPendingRestart(): void {
  writeUpdatePrefs({
    pendingRestartAt: null,
    pendingRestartReleaseKey: null,
    restartBannerDismissedReleaseKey: null,
  });
}

export function isRestartPending(): boolean {
  return readUpdatePrefs().pendingRestartAt !== null;
}

function pendingRelease(): ReleaseRef | null {
  const key = readUpdatePrefs().pendingRestartReleaseKey;
  return key ? parseReleaseKey(key) : null;
}

export function supersedesPendingRestart(release: ReleaseRef): boolean {
  if (!isRestartPending()) return false;
  const pending = pendingRelease();
  return pending !== null && isNewerRelease(release, pending);
}

export function dropSupersededRestart(release: ReleaseRef): boolean {
  if (!supersedesPendingRestart(release)) return false;
  clearPendingRestart();
  return true;
}

export function dismissRestartBanner(): void {
  writeUpdatePrefs({
    restartBannerDismissedReleaseKey: readUpdatePrefs().pendingRestartReleaseKey,
  });
}

export function resetRestartBannerDismissal(): void {
  if (readUpdatePrefs().restartBannerDismissedReleaseKey !== null)
    writeUpdatePrefs({ restartBannerDismissedReleaseKey: null });
}

export function isRestartBannerDismissed(): boolean {
  const prefs = readUpdatePrefs();
  return (
    prefs.pendingRestartAt !== null &&
    prefs.pendingRestartReleaseKey !== null &&
    prefs.restartBannerDismissedReleaseKey === prefs.pendingRestartReleaseKey
  );
}

export interface ReconcileResult {
  pending: boolean;
  appliedUpdate: boolean;
  appliedVersion?: string;
  appliedVersionCode?: number;
}

/** At start: an update that waited for a restart is applied once the running code reaches it. */
export async function reconcilePendingRestart(
  resolveVersion: () => Promise<ClientVersionInfo> = () => resolveClientVersion(),
): Promise<ReconcileResult> {
  const prefs = readUpdatePrefs();
  if (prefs.pendingRestartAt === null) return { pending: false, appliedUpdate: false };
  let current: ClientVersionInfo;
  try {
    current = await resolveVersion();
  } catch {
    return { pending: true, appliedUpdate: false };
  }
  const pending = prefs.pendingRestartReleaseKey
    ? parseReleaseKey(prefs.pendingRestartReleaseKey)
    : null;
  if (pending?.versionCode !== undefined && current.versionCode >= pending.versionCode) {
    clearPendingRestart();
    return {
      pending: false,
      appliedUpdate: true,
      appliedVersion: current.version,
      appliedVersionCode: current.versionCode,
    };
  }
  return { pending: true, appliedUpdate: false };
}

/** The release to announce as just applied, if any (the first run only records the version). */
export function pendingPostUpdateNotice(current: ClientVersionInfo): ReleaseRef | undefined {
  const prefs = readUpdatePrefs();
  if (prefs.unackedPostUpdateReleaseKey !== null) {
    const key = prefs.unackedPostUpdateReleaseKey;
    const at = key.lastIndexOf('@');
    if (at < 0) return { version: key, versionCode: 0 };
    const code = Number(key.slice(at + 1));
    if (!Number.isFinite(code) || key.slice(at + 1).trim() === '') return undefined;
    return { version: key.slice(0, at), versionCode: code };
  }
  if (prefs.lastAcknowledgedVersionCode === null) {
    writeUpdatePrefs({
      lastAcknowledgedVersion: current.version,
      lastAcknowledgedVersionCode: current.versionCode,
    });
    return undefined;
  }
  if (current.versionCode > prefs.lastAcknowledgedVersionCode) {
    const release = { version: current.version, versionCode: current.versionCode };
    writeUpdatePrefs({ unackedPostUpdateReleaseKey: releaseKey(release) });
    return release;
  }
  return undefined;
}

export function markUnacknowledged(release: ReleaseRef): void {
  writeUpdatePrefs({ unackedPostUpdateReleaseKey: releaseKey(release) });
}

export function acknowledgeUpdate(release: ReleaseRef): void {
  writeUpdatePrefs({
    lastAcknowledgedVersion: release.version,
    lastAcknowledgedVersionCode: release.versionCode ?? null,
    unackedPostUpdateReleaseKey: null,
  });
}
