// The update strip at the top of the application frame (desktop and native mobile): automatic
// checks, automatic installs of non-breaking releases, reminders, the restart that finishes an
// install, and the notice that an update was applied.
import { ArrowDownCircle, CheckCircle2, RotateCw, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { resolveClientVersion } from '@/gateway/clientVersionNumbers';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import type { TranslationKeyLike } from '@/locales/i18n';
import { openExternalUrl } from '@/shell/externalLinks';
import { isDesktopShell, isNativeMobile, nativePlatformName } from '@/shell/platform';
import { bannerView, latestRelease, type TextRef } from './bannerView';
import { releaseKey, type ReleaseRef } from './releaseVersions';
import {
  acknowledgeUpdate,
  dismissRestartBanner,
  dropSupersededRestart,
  isRestartBannerDismissed,
  markPendingRestart,
  markUnacknowledged,
  pendingPostUpdateNotice,
  reconcilePendingRestart,
  resetRestartBannerDismissal,
} from './restartBookkeeping';
import { runUpdateCheck, type UpdateCheckResult } from './runUpdateCheck';
import { forgetKeptUpdate, installAppUpdate, relaunchApp } from './updaterBridge';
import { readUpdatePrefs, writeUpdatePrefs } from './updatePrefs';
import { isCheckDue, nextCheckTime, snoozeUntilFrom } from './updateSchedule';
import { formatBytes, useDownloadProgress } from './useUpdateInstall';

export const CHECK_INTERVAL_MS = 60_000;
export const NOTICE_AUTO_ACK_MS = 120_000;

export function shouldAutoInstall(result: UpdateCheckResult, autoUpdateEnabled: boolean): boolean {
  return (
    isDesktopShell() &&
    autoUpdateEnabled &&
    result.breaking !== true &&
    result.status === 'update_available'
  );
}

export function UpdateBanner() {
  const onApp = isDesktopShell() || isNativeMobile();
  return onApp ? <UpdateBannerStrip /> : null;
}

function UpdateBannerStrip() {
  const { t, locale } = useLocale();
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const [hiddenForNow, setHiddenForNow] = useState(false);
  const [restartState, setRestartState] = useState(0);
  const [installing, setInstalling] = useState(false);
  const [notice, setNotice] = useState<ReleaseRef | null>(null);
  const checkRunning = useRef(false);
  const autoInstallRunning = useRef(false);
  const installingRef = useRef(false);
  const download = useDownloadProgress();

  const refreshRestart = useCallback(() => setRestartState((n) => n + 1), []);

  const install = useCallback(
    async (target: ReleaseRef) => {
      if (installingRef.current) return;
      installingRef.current = true;
      setInstalling(true);
      download.reset();
      const done = await installAppUpdate(download.onProgress, target);
      if (done.ok) {
        markPendingRestart(target);
        refreshRestart();
        setHiddenForNow(true);
        setNotice(null);
      }
      installingRef.current = false;
      setInstalling(false);
    },
    [download, refreshRestart],
  );

  const automaticCheck = useCallback(async () => {
    if (checkRunning.current) return;
    if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
    const prefs = readUpdatePrefs();
    if (!prefs.autoCheckEnabled || !isCheckDue(prefs, new Date())) return;
    checkRunning.current = true;
    try {
      const checked = await runUpdateCheck({ scheduleNext: true });
      setResult(checked);
      setHiddenForNow(false);
      if (
        isNativeMobile() &&
        nativePlatformName() === 'ios' &&
        checked.prefs.autoUpdateEnabled &&
        checked.status === 'update_available' &&
        !checked.belowMinSupported &&
        !checked.breaking
      )
        setHiddenForNow(true);
      const latest = latestRelease(checked);
      if (checked.status === 'update_available' && latest) {
        if (dropSupersededRestart(latest)) {
          forgetKeptUpdate();
          resetRestartBannerDismissal();
          refreshRestart();
        }
        if (
          shouldAutoInstall(checked, checked.prefs.autoUpdateEnabled) &&
          !autoInstallRunning.current
        ) {
          autoInstallRunning.current = true;
          try {
            await install(latest);
          } finally {
            autoInstallRunning.current = false;
          }
        }
      }
    } finally {
      checkRunning.current = false;
    }
  }, [install, refreshRestart]);

  // Once per start of the page: the first check of a fresh install waits for tomorrow; an
  // installed update is reconciled with the running version.
  useEffect(() => {
    let cancelled = false;
    const prefs = readUpdatePrefs();
    if (prefs.autoCheckEnabled && prefs.nextCheckAt === null)
      writeUpdatePrefs({ nextCheckAt: nextCheckTime(new Date()) });
    void (async () => {
      const reconciled = await reconcilePendingRestart();
      if (cancelled) return;
      if (reconciled.pending) {
        resetRestartBannerDismissal();
      } else if (reconciled.appliedUpdate && reconciled.appliedVersion) {
        const applied = {
          version: reconciled.appliedVersion,
          versionCode: reconciled.appliedVersionCode,
        };
        markUnacknowledged(applied);
        setNotice(applied);
      } else {
        try {
          const shown = pendingPostUpdateNotice(await resolveClientVersion());
          if (!cancelled && shown) setNotice(shown);
        } catch {
          // no notice
        }
      }
      refreshRestart();
      void automaticCheck();
    })();
    return () => {
      cancelled = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const timer = window.setInterval(() => void automaticCheck(), CHECK_INTERVAL_MS);
    const onVisible = () => {
      if (document.visibilityState === 'visible') void automaticCheck();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [automaticCheck]);

  const prefs = readUpdatePrefs();
  void restartState; // read again whenever the restart state changes
  const pendingRestartKey =
    prefs.pendingRestartAt !== null ? (prefs.pendingRestartReleaseKey ?? '') : null;

  // A just-updated notice that stays on screen acknowledges itself.
  useEffect(() => {
    if (!notice || pendingRestartKey !== null) return;
    const timer = window.setTimeout(() => {
      acknowledgeUpdate(notice);
      setNotice(null);
    }, NOTICE_AUTO_ACK_MS);
    return () => window.clearTimeout(timer);
  }, [notice, pendingRestartKey]);

  const view = bannerView({
    installing,
    pendingRestartKey,
    restartReminderDismissed: isRestartBannerDismissed(),
    notice,
    hiddenForNow,
    result,
    locale,
    now: new Date(),
  });
  const text = (ref: TextRef) =>
    'text' in ref ? ref.text : t(ref.key as TranslationKeyLike, ref.params);

  const later = () => {
    writeUpdatePrefs({ snoozeUntil: snoozeUntilFrom(new Date()) });
    setHiddenForNow(true);
  };

  if (view.kind === 'none') return null;
  if (view.kind === 'installing') {
    const p = download.progress;
    const percent = p && p.total ? Math.min(100, Math.round((p.downloaded / p.total) * 100)) : null;
    return (
      <div
        data-testid="update-banner"
        data-state="installing"
        role="status"
        className="flex items-center gap-3 border-b bg-muted/60 px-4 py-1.5 text-sm"
      >
        <ArrowDownCircle className="h-4 w-4 shrink-0 animate-pulse text-brand" aria-hidden="true" />
        <span className="shrink-0">{t('updates.downloading')}</span>
        {p && (
          <>
            <progress
              data-testid="update-progress"
              className="h-1.5 min-w-0 flex-1"
              max={p.total ?? undefined}
              value={p.total ? p.downloaded : undefined}
              aria-valuenow={percent ?? undefined}
            />
            <span
              data-testid="update-progress-text"
              className="shrink-0 tabular-nums text-muted-foreground"
            >
              {p.total
                ? t('updates.downloadProgress', {
                    done: formatBytes(p.downloaded),
                    total: formatBytes(p.total),
                  })
                : t('updates.downloadProgressUnknown', { done: formatBytes(p.downloaded) })}
            </span>
          </>
        )}
      </div>
    );
  }
  if (view.kind === 'restart') {
    return (
      <div
        data-testid="update-banner"
        data-state="restart"
        role="status"
        className="flex items-center gap-3 border-b border-emerald-500/30 bg-emerald-500/10 px-4 py-1.5 text-sm"
      >
        <RotateCw className="h-4 w-4 shrink-0 text-emerald-600" aria-hidden="true" />
        <p className="min-w-0 flex-1">{t('updates.restartReady')}</p>
        <Button size="sm" data-testid="update-restart-now" onClick={() => void relaunchApp()}>
          {t('updates.restartNow')}
        </Button>
        <Button
          size="sm"
          variant="ghost"
          data-testid="update-restart-later"
          onClick={() => {
            dismissRestartBanner();
            refreshRestart();
          }}
        >
          {t('updates.bannerLater')}
        </Button>
      </div>
    );
  }
  if (view.kind === 'justUpdated') {
    return (
      <div
        data-testid="update-banner"
        data-state="just-updated"
        role="status"
        className="flex items-center gap-3 border-b bg-muted/60 px-4 py-1.5 text-sm"
      >
        <CheckCircle2 className="h-4 w-4 shrink-0 text-emerald-600" aria-hidden="true" />
        <p className="min-w-0 flex-1">{t('updates.justUpdated', { version: view.version })}</p>
        <Button
          size="sm"
          variant="outline"
          data-testid="update-got-it"
          onClick={() => {
            if (notice) acknowledgeUpdate(notice);
            setNotice(null);
          }}
        >
          {t('updates.gotIt')}
        </Button>
      </div>
    );
  }

  const latest = result ? latestRelease(result) : null;
  const update = () => {
    if (!result) return;
    // The updater installs on the desktop; where it has nothing to install (a system package
    // updated by its package manager, a native shell) the download page opens instead, through
    // the host's opener: the desktop's web view ignores a new window.
    if (isDesktopShell() && result.inAppUpdateAvailable && latest) {
      void install(latest);
      return;
    }
    if (result.storeUrl) void openExternalUrl(result.storeUrl);
  };
  return (
    <div
      data-testid="update-banner"
      data-state="available"
      role="status"
      aria-live="polite"
      className="flex items-start gap-3 border-b bg-brand/10 px-4 py-2 text-sm"
    >
      <ArrowDownCircle className="mt-0.5 h-4 w-4 shrink-0 text-brand" aria-hidden="true" />
      <div className="min-w-0 flex-1">
        <p className="font-medium" data-testid="update-banner-title">
          {text(view.title)}
        </p>
        <p className="whitespace-pre-line text-muted-foreground" data-testid="update-banner-body">
          {text(view.body)}
        </p>
      </div>
      <div className="flex shrink-0 flex-wrap items-center gap-2">
        <Button size="sm" data-testid="update-now" disabled={installing} onClick={update}>
          {installing ? t('settings.updatesInstalling') : t('updates.bannerUpdate')}
        </Button>
        <Button size="sm" variant="ghost" data-testid="update-later" onClick={later}>
          {t('updates.bannerLater')}
        </Button>
        {view.skipVersion !== null && latest && (
          <Button
            size="sm"
            variant="ghost"
            data-testid="update-skip"
            onClick={() => {
              writeUpdatePrefs({
                dismissedVersion: latest.version,
                dismissedReleaseKey: releaseKey(latest),
                snoozeUntil: snoozeUntilFrom(new Date()),
              });
              setHiddenForNow(true);
            }}
          >
            {t('updates.bannerSkip', { version: view.skipVersion })}
          </Button>
        )}
        <Button
          size="icon"
          variant="ghost"
          aria-label={t('updates.bannerDismissAria')}
          data-testid="update-dismiss"
          onClick={later}
        >
          <X className="h-4 w-4" aria-hidden="true" />
        </Button>
      </div>
    </div>
  );
}
