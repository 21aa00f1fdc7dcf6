// The update preferences and bookkeeping, one JSON object in local storage. Reading checks every
// field and substitutes the default for a missing or mistyped one; storage failures read as
// defaults and lose writes silently.
import { isDesktopShell, isNativeMobile } from '@/shell/platform';

export const UPDATE_PREFS_KEY = 'quorvel.update.v1';

export interface UpdatePrefs {
  autoCheckEnabled: boolean;
  autoUpdateEnabled: boolean;
  lastCheckAt: string | null;
  nextCheckAt: string | null;
  snoozeUntil: string | null;
  dismissedVersion: string | null;
  dismissedReleaseKey: string | null;
  pendingRestartAt: string | null;
  pendingRestartReleaseKey: string | null;
  restartBannerDismissedReleaseKey: string | null;
  lastAcknowledgedVersionCode: number | null;
  lastAcknowledgedVersion: string | null;
  unackedPostUpdateReleaseKey: string | null;
  channel: string;
}

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function defaultUpdatePrefs(): UpdatePrefs {
  const onApp = isDesktopShell() || isNativeMobile();
  return {
    autoCheckEnabled: onApp,
    autoUpdateEnabled: onApp,
    lastCheckAt: null,
    nextCheckAt: null,
    snoozeUntil: null,
    dismissedVersion: null,
    dismissedReleaseKey: null,
    pendingRestartAt: null,
    pendingRestartReleaseKey: null,
    restartBannerDismissedReleaseKey: null,
    lastAcknowledgedVersionCode: null,
    lastAcknowledgedVersion: null,
    unackedPostUpdateReleaseKey: null,
    channel: 'stable',
  };
}

const TEXT_FIELDS = [
  'lastCheckAt',
  'nextCheckAt',
  'snoozeUntil',
  'dismissedVersion',
  'pendingRestartAt',
  'pendingRestartReleaseKey',
  'restartBannerDismissedReleaseKey',
  'lastAcknowledgedVersion',
  'unackedPostUpdateReleaseKey',
] as const;

export function readUpdatePrefs(): UpdatePrefs {
  const prefs = defaultUpdatePrefs();
  let raw: unknown;
  try {
    const text = storage()?.getItem(UPDATE_PREFS_KEY);
    if (!text) return prefs;
    raw = JSON.parse(text);
  } catch {
    return prefs;
  }
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return prefs;
  const r = raw as Record<string, unknown>;
  if (typeof r.autoCheckEnabled === 'boolean') prefs.autoCheckEnabled = r.autoCheckEnabled;
  if (typeof r.autoUpdateEnabled === 'boolean') prefs.autoUpdateEnabled = r.autoUpdateEnabled;
  for (const field of TEXT_FIELDS) {
    const value = r[field];
    if (typeof value === 'string') prefs[field] = value;
  }
  if (typeof r.dismissedReleaseKey === 'string') prefs.dismissedReleaseKey = r.dismissedReleaseKey;
  else prefs.dismissedReleaseKey = prefs.dismissedVersion;
  const code = r.lastAcknowledgedVersionCode;
  if (typeof code === 'number' && Number.isFinite(code)) prefs.lastAcknowledgedVersionCode = code;
  return prefs;
}

export function writeUpdatePrefs(patch: Partial<UpdatePrefs>): UpdatePrefs {
  const next: UpdatePrefs = { ...readUpdatePrefs(), ...patch, channel: 'stable' };
  try {
    storage()?.setItem(UPDATE_PREFS_KEY, JSON.stringify(next));
  } catch {
    // lost silently, as every storage failure here
  }
  return next;
}
