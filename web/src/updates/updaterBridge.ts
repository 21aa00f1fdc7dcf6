// The bridge to the desktop shell's updater and process plugins. The page keeps the last update
// handle the updater returned, so a check and the install that follows use the same one.
import { isDesktopShell } from '@/shell/platform';
import { getBundledPlatformVersion } from '@/gateway/clientVersion';
import { versionCodeFromUpdaterVersion, type ReleaseRef } from './releaseVersions';
import {
  clearPendingRestart,
  isRestartPending,
  supersedesPendingRestart,
} from './restartBookkeeping';

interface UpdateHandle {
  rid: number;
  currentVersion?: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

export type UpdaterFailure = 'not_desktop' | 'no_update' | 'check_failed' | 'download_failed';

export type CheckAppUpdateResult =
  | { ok: true; version: string; date?: string | null; body?: string | null }
  | { ok: false; reason: UpdaterFailure; error?: string };

export type InstallAppUpdateResult =
  { ok: true } | { ok: false; reason: UpdaterFailure; error?: string };

export type InstallProgress =
  | { phase: 'started'; total?: number }
  | { phase: 'progress'; downloaded: number }
  | { phase: 'finished' };

let kept: UpdateHandle | null = null;

async function bridge() {
  return import('@/shell/hostBridge');
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

async function checkUpdater(): Promise<UpdateHandle | null> {
  const { invoke } = await bridge();
  const answer = await invoke<UpdateHandle | null>('plugin:updater|check', {});
  return answer && typeof answer === 'object' && typeof answer.rid === 'number' ? answer : null;
}

async function releaseHandle(handle: UpdateHandle): Promise<void> {
  try {
    const { invoke } = await bridge();
    await invoke('plugin:resources|close', { rid: handle.rid });
  } catch {
    // a handle the shell no longer knows needs no release
  }
}

/** Forgets the kept handle (a newer release superseded it, or the program restarts). */
export function forgetKeptUpdate(): void {
  kept = null;
}

export async function checkAppUpdate(forceRefresh = false): Promise<CheckAppUpdateResult> {
  if (!isDesktopShell()) return { ok: false, reason: 'not_desktop' };
  try {
    const handle = !forceRefresh && kept ? kept : await checkUpdater();
    if (!handle) {
      kept = null;
      return { ok: false, reason: 'no_update' };
    }
    kept = handle;
    return { ok: true, version: handle.version, date: handle.date, body: handle.body };
  } catch (error) {
    kept = null;
    return { ok: false, reason: 'check_failed', error: messageOf(error) };
  }
}

async function freshHandle(target?: ReleaseRef): Promise<UpdateHandle | null> {
  if (target && supersedesPendingRestart(target)) clearPendingRestart();
  kept = null;
  let handle = await checkUpdater();
  if (!handle) return null;
  if (target?.versionCode !== undefined) {
    const code = versionCodeFromUpdaterVersion(handle.version, getBundledPlatformVersion());
    if (code !== undefined && code < target.versionCode) {
      await releaseHandle(handle);
      handle = await checkUpdater();
    }
  }
  kept = handle;
  return handle;
}

export async function installAppUpdate(
  onProgress?: (progress: InstallProgress) => void,
  targetRelease?: ReleaseRef,
): Promise<InstallAppUpdateResult> {
  if (!isDesktopShell()) return { ok: false, reason: 'not_desktop' };
  const superseding = targetRelease ? supersedesPendingRestart(targetRelease) : false;
  const alreadyInstalled = () => isRestartPending() && !superseding;
  try {
    const handle = await freshHandle(targetRelease);
    if (!handle) return alreadyInstalled() ? { ok: true } : { ok: false, reason: 'no_update' };
    const { invoke, createChannel } = await bridge();
    const channel = createChannel<{
      event?: string;
      data?: { contentLength?: number; chunkLength?: number };
    }>((message) => {
      if (!onProgress || !message || typeof message !== 'object') return;
      if (message.event === 'Started') {
        const total = message.data?.contentLength;
        onProgress(typeof total === 'number' ? { phase: 'started', total } : { phase: 'started' });
      } else if (message.event === 'Progress') {
        onProgress({ phase: 'progress', downloaded: message.data?.chunkLength ?? 0 });
      } else if (message.event === 'Finished') {
        onProgress({ phase: 'finished' });
      }
    });
    try {
      await invoke('plugin:updater|download_and_install', { onEvent: channel, rid: handle.rid });
    } finally {
      channel.close();
    }
    return { ok: true };
  } catch (error) {
    if (alreadyInstalled()) return { ok: true };
    return { ok: false, reason: 'download_failed', error: messageOf(error) };
  }
}

export async function relaunchApp(): Promise<void> {
  if (!isDesktopShell()) return;
  kept = null;
  const { invoke } = await bridge();
  await invoke('plugin:process|restart');
}
