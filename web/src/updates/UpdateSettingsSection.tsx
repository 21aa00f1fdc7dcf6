// "Software updates" at the end of the About tab of the settings sheet: the two switches, the
// manual check, the status line, the install or download actions, release notes and the warning
// for breaking releases. Rendered only on desktop and native mobile (the sheet shows
// "settings.updatesWebHint" elsewhere); `active` is true while the About tab of an open sheet shows it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { openExternalUrl } from '@/shell/externalLinks';
import { isDesktopShell, isNativeMobile, nativePlatformName } from '@/shell/platform';
import { latestRelease, localizedText } from './bannerView';
import { formatReleaseLabel, releaseKey, type ReleaseRef } from './releaseVersions';
import {
  dropSupersededRestart,
  isRestartPending,
  markPendingRestart,
  reconcilePendingRestart,
  supersedesPendingRestart,
} from './restartBookkeeping';
import { runUpdateCheck, type UpdateCheckResult } from './runUpdateCheck';
import { forgetKeptUpdate, installAppUpdate, relaunchApp } from './updaterBridge';
import { readUpdatePrefs, writeUpdatePrefs, type UpdatePrefs } from './updatePrefs';
import { nextCheckTime, snoozeUntilFrom } from './updateSchedule';
import { shouldAutoInstall } from './UpdateBanner';
import { formatDateTime } from '@/kit/timeTexts';

const APP_STORE_REASONS = new Set([
  'invalid_lookup_url',
  'lookup_fetch_failed',
  'lookup_invalid_json',
  'lookup_no_listing',
  'lookup_version_invalid',
]);

export interface UpdateSettingsSectionProps {
  active: boolean;
}

export function UpdateSettingsSection({ active }: UpdateSettingsSectionProps) {
  const { t, locale } = useLocale();
  const ios = isNativeMobile() && nativePlatformName() === 'ios';
  const desktop = isDesktopShell();
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const [prefs, setPrefs] = useState<UpdatePrefs>(() => readUpdatePrefs());
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [installFailed, setInstallFailed] = useState(false);
  const [restartLater, setRestartLater] = useState(false);
  const [restartState, setRestartState] = useState(0);
  const installingRef = useRef(false);
  const refreshRestart = useCallback(() => setRestartState((n) => n + 1), []);

  useEffect(() => {
    if (!active) return;
    setPrefs(readUpdatePrefs());
    let cancelled = false;
    void reconcilePendingRestart().then(() => {
      if (cancelled) return;
      refreshRestart();
      setRestartLater(false);
    });
    return () => {
      cancelled = true;
    };
  }, [active, refreshRestart]);

  const install = useCallback(
    async (target: ReleaseRef) => {
      if (installingRef.current) return;
      installingRef.current = true;
      setInstalling(true);
      setError(null);
      setInstallFailed(false);
      const done = await installAppUpdate(undefined, target);
      if (done.ok) {
        markPendingRestart(target);
        refreshRestart();
      } else {
        setInstallFailed(true);
        setError(done.error?.trim() ? done.error : t('settings.updatesInstallFailed'));
      }
      installingRef.current = false;
      setInstalling(false);
    },
    [refreshRestart, t],
  );

  const checkNow = async () => {
    setChecking(true);
    setError(null);
    setInstallFailed(false);
    try {
      const checked = await runUpdateCheck({ scheduleNext: false });
      setResult(checked);
      setPrefs(checked.prefs);
      const latest = latestRelease(checked);
      if (checked.status === 'update_available' && latest) {
        if (dropSupersededRestart(latest)) {
          forgetKeptUpdate();
          refreshRestart();
        }
        if (shouldAutoInstall(checked, readUpdatePrefs().autoUpdateEnabled)) await install(latest);
      }
    } finally {
      setChecking(false);
    }
  };

  void restartState;
  const latest = result ? latestRelease(result) : null;
  const restartPending = isRestartPending();
  const offersNewer =
    result?.status === 'update_available' && latest !== null && supersedesPendingRestart(latest);
  const restartBoxShown = restartPending && !restartLater && !offersNewer;
  const available = result?.status === 'update_available';
  const breaking = result?.breaking === true;
  const inAppShown = available && !breaking && desktop && result?.inAppUpdateAvailable === true;
  const storeUrl = result?.storeUrl;
  const label = result?.latestVersion
    ? formatReleaseLabel(result.latestVersion, result.latestVersionCode)
    : '';
  const notes = available && !breaking ? localizedText(result?.releaseNotes, locale) : '';
  const breakingNotice = localizedText(result?.breakingNotice, locale, true);

  const status = (() => {
    if (!result) return null;
    switch (result.status) {
      case 'up_to_date':
        return t('settings.updatesUpToDate', {
          version: result.latestVersion ?? result.currentVersion,
        });
      case 'update_available':
        return t('settings.updatesAvailable', { version: label });
      case 'dismissed':
        return t('settings.updatesDismissed', { version: label });
      default:
        return APP_STORE_REASONS.has(result.errorReason ?? '')
          ? t('settings.updatesAppStoreCheckFailed')
          : t('settings.updatesCheckFailed');
    }
  })();

  const lastChecked = prefs.lastCheckAt ? formatDateTime(prefs.lastCheckAt, locale) : '—';

  return (
    <section data-testid="update-settings" className="flex flex-col gap-3 text-sm">
      <div>
        <h3 className="font-medium">{t('settings.softwareUpdates')}</h3>
        <p className="text-muted-foreground">
          {t(ios ? 'settings.updatesIosHint' : 'settings.updatesHint')}
        </p>
      </div>
      <label className="flex items-start gap-2">
        <input
          type="checkbox"
          data-testid="update-auto-check"
          checked={prefs.autoCheckEnabled}
          onChange={(e) => {
            const on = e.target.checked;
            const patch: Partial<UpdatePrefs> = { autoCheckEnabled: on };
            if (on && readUpdatePrefs().nextCheckAt === null)
              patch.nextCheckAt = nextCheckTime(new Date());
            setPrefs(writeUpdatePrefs(patch));
          }}
        />
        <span>
          <span className="block">{t('settings.updatesAutoCheckLabel')}</span>
          <span className="block text-xs text-muted-foreground">
            {t('settings.updatesAutoCheckHint')}
          </span>
        </span>
      </label>
      <label className="flex items-start gap-2">
        <input
          type="checkbox"
          data-testid="update-auto-install"
          checked={prefs.autoUpdateEnabled}
          onChange={(e) => setPrefs(writeUpdatePrefs({ autoUpdateEnabled: e.target.checked }))}
        />
        <span>
          <span className="block">
            {t(ios ? 'settings.updatesIosAutoLabel' : 'settings.updatesAutoLabel')}
          </span>
          <span className="block text-xs text-muted-foreground">
            {t(ios ? 'settings.updatesIosAutoHint' : 'settings.updatesAutoHint')}
          </span>
        </span>
      </label>
      <div className="flex flex-wrap items-center gap-3">
        <Button
          size="sm"
          variant="outline"
          data-testid="update-check-now"
          disabled={checking}
          onClick={() => void checkNow()}
        >
          {checking ? t('settings.updatesChecking') : t('settings.updatesCheckNow')}
        </Button>
        <span className="text-xs text-muted-foreground">
          {t('settings.updatesLastChecked', { time: lastChecked })}
        </span>
      </div>
      {status !== null && (
        <p role="status" data-testid="update-status">
          {status}
        </p>
      )}
      {restartBoxShown && (
        <div
          data-testid="update-restart-box"
          className="flex flex-wrap items-center gap-2 rounded-md border border-emerald-500/30 bg-emerald-500/10 p-3"
        >
          <span className="min-w-0 flex-1">{t('updates.restartReady')}</span>
          <Button size="sm" onClick={() => void relaunchApp()}>
            {t('updates.restartNow')}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setRestartLater(true)}>
            {t('updates.bannerLater')}
          </Button>
        </div>
      )}
      {error !== null && (
        <p role="alert" data-testid="update-error" className="text-destructive">
          {error}
        </p>
      )}
      {available && !installing && (!restartPending || offersNewer) && latest && (
        <div className="flex flex-wrap items-center gap-2" data-testid="update-actions">
          {inAppShown ? (
            <Button
              size="sm"
              data-testid="update-install"
              disabled={checking}
              onClick={() => void install(latest)}
            >
              {t('updates.bannerUpdate')}
            </Button>
          ) : (
            storeUrl && (
              <Button
                size="sm"
                data-testid="update-download"
                onClick={() => void openExternalUrl(storeUrl)}
              >
                {t(ios ? 'settings.updatesOpenAppStore' : 'settings.updatesDownloadInstaller')}
              </Button>
            )
          )}
          <Button
            size="sm"
            variant="ghost"
            onClick={() => setPrefs(writeUpdatePrefs({ snoozeUntil: snoozeUntilFrom(new Date()) }))}
          >
            {t('updates.bannerLater')}
          </Button>
          {!breaking && (
            <Button
              size="sm"
              variant="ghost"
              data-testid="update-settings-skip"
              onClick={() => {
                setPrefs(
                  writeUpdatePrefs({
                    dismissedVersion: latest.version,
                    dismissedReleaseKey: releaseKey(latest),
                    snoozeUntil: snoozeUntilFrom(new Date()),
                  }),
                );
                setResult({ ...result, status: 'dismissed' });
              }}
            >
              {t('updates.bannerSkip', { version: label })}
            </Button>
          )}
          {storeUrl && ((inAppShown && installFailed) || (!inAppShown && error !== null)) && (
            <Button
              size="sm"
              variant="link"
              data-testid="update-download-fallback"
              onClick={() => void openExternalUrl(storeUrl)}
            >
              {t(ios ? 'settings.updatesOpenAppStore' : 'settings.updatesDownloadInstaller')}
            </Button>
          )}
        </div>
      )}
      {installing && <p role="status">{t('settings.updatesInstalling')}</p>}
      {notes.trim() && (
        <div className="rounded-md border p-3">
          <p className="font-medium">{t('settings.updatesReleaseNotesTitle')}</p>
          <pre className="whitespace-pre-wrap font-sans text-xs">{notes}</pre>
        </div>
      )}
      {available && breaking && (
        <div
          data-testid="update-breaking"
          className="rounded-md border border-amber-500/40 bg-amber-500/10 p-3"
        >
          <p className="font-medium">{t('settings.updatesBreakingTitle')}</p>
          <p className="whitespace-pre-line">
            {breakingNotice.trim() ? breakingNotice : t('settings.updatesBreakingGeneric')}
          </p>
          {(result?.affectedSettings?.length ?? 0) > 0 && (
            <ul className="list-disc pl-5">
              {result?.affectedSettings?.map((name) => (
                <li key={name}>{name}</li>
              ))}
            </ul>
          )}
          <p className="text-xs text-muted-foreground">{t('settings.updatesBreakingPhaseB')}</p>
        </div>
      )}
    </section>
  );
}
