// What the update banner shows, first match wins: installing, the restart reminder, the
// just-updated notice, nothing, or the update strip.
import type { AppLocale } from '@/locales/i18n';
import { isNewerRelease, parseReleaseKey, type ReleaseRef } from './releaseVersions';
import type { UpdateCheckResult } from './runUpdateCheck';
import type { LocalizedTexts } from './updateManifest';
import { isSnoozed } from './updateSchedule';

export type TextRef = { key: string; params?: Record<string, string> } | { text: string };

export type BannerView =
  | { kind: 'installing' }
  | { kind: 'restart' }
  | { kind: 'justUpdated'; version: string }
  | { kind: 'none' }
  | { kind: 'update'; title: TextRef; body: TextRef; skipVersion: string | null };

export interface BannerInput {
  installing: boolean;
  /** pendingRestartReleaseKey when a restart is pending, else null. */
  pendingRestartKey: string | null;
  restartReminderDismissed: boolean;
  notice: ReleaseRef | null;
  hiddenForNow: boolean;
  result: UpdateCheckResult | null;
  locale: AppLocale;
  now: Date;
}

/** The entry of a localised text for the UI language; English when `fallbackToEnglish`. */
export function localizedText(
  texts: LocalizedTexts | undefined,
  locale: AppLocale,
  fallbackToEnglish = false,
): string {
  if (!texts || typeof texts !== 'object') return '';
  const own = locale === 'zh-CN' ? texts['zh-CN'] : texts.en;
  if (typeof own === 'string' && own.trim()) return own;
  return fallbackToEnglish && typeof texts.en === 'string' ? texts.en : '';
}

export function latestRelease(result: UpdateCheckResult): ReleaseRef | null {
  if (!result.latestVersion) return null;
  return result.latestVersionCode !== undefined
    ? { version: result.latestVersion, versionCode: result.latestVersionCode }
    : { version: result.latestVersion };
}

/** The result offers a release newer than the pending one. */
export function offersNewerThanPending(
  result: UpdateCheckResult | null,
  pendingKey: string,
): boolean {
  if (!result || result.status !== 'update_available') return false;
  const latest = latestRelease(result);
  return latest !== null && isNewerRelease(latest, parseReleaseKey(pendingKey));
}

export function bannerView(input: BannerInput): BannerView {
  const { result } = input;
  if (input.installing) return { kind: 'installing' };
  if (
    input.pendingRestartKey !== null &&
    !input.restartReminderDismissed &&
    !offersNewerThanPending(result, input.pendingRestartKey)
  )
    return { kind: 'restart' };
  if (input.notice && input.pendingRestartKey === null)
    return { kind: 'justUpdated', version: input.notice.version };
  if (input.hiddenForNow || !result || result.status !== 'update_available')
    return { kind: 'none' };
  const below = result.belowMinSupported === true;
  if (isSnoozed(result.prefs, input.now) && !below) return { kind: 'none' };

  const version = result.latestVersion ?? '';
  const title: TextRef = below
    ? { key: 'updates.bannerBelowMinTitle', params: { min: result.minSupportedVersion ?? '' } }
    : result.breaking
      ? { key: 'updates.bannerBreakingTitle', params: { version } }
      : { key: 'updates.bannerTitle', params: { version } };
  let body: TextRef = { key: 'updates.bannerBody' };
  if (below) body = { key: 'updates.bannerBelowMinBody' };
  else if (result.breaking && localizedText(result.breakingNotice, input.locale, true).trim())
    body = { text: localizedText(result.breakingNotice, input.locale, true) };
  else if (localizedText(result.releaseNotes, input.locale).trim())
    body = { text: localizedText(result.releaseNotes, input.locale) };
  return { kind: 'update', title, body, skipVersion: below ? null : version };
}
