// The sidebar's Auto-organize entry: the button, the confirmation with what the run does, the
// progress line with Stop while it runs, and the summary when some chats could not be filed. A
// run refused for an unusable chat API address opens the settings where that address is set.
import { useEffect, useId, useState } from 'react';
import { Button } from '@/kit/Button';
import { ModalScrim } from '@/kit/ModalScrim';
import { useLocale } from '@/locales/LocaleContext';
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import { autoOrganizeIssues } from './autoOrganize';
import { useChatStorage } from './ChatStorageContext';
import { isEscapeKey } from '@/kit/sharedFunctions';
import type { SettingsFocus } from '@/chat/ChatContext';
import {
  NO_CHAT_API_BASE_ERROR,
  NO_TASK_MODEL_ERROR,
  type UnusableApiConfig,
} from './useFolderOrganizer';

export interface SidebarNotice {
  title: string;
  body: string;
}

function concurrencyBullet():
  | 'folder.organizeBulletConcurrencyDesktop'
  | 'folder.organizeBulletConcurrencyMobile'
  | 'folder.organizeBulletConcurrencyWeb' {
  if (isDesktopShell()) return 'folder.organizeBulletConcurrencyDesktop';
  if (isNativeMobile()) return 'folder.organizeBulletConcurrencyMobile';
  return 'folder.organizeBulletConcurrencyWeb';
}

/** The settings place of the address a refused run could not use. */
export function apiConfigFocus(config: UnusableApiConfig): SettingsFocus {
  return { category: 'inference', sub: config.route === 'local' ? 'local' : 'hosted' };
}

export function AutoOrganizePanel({
  onNotice,
  onOpenSettings,
}: {
  onNotice: (notice: SidebarNotice) => void;
  onOpenSettings?: (focus: SettingsFocus) => void;
}) {
  const { t } = useLocale();
  const storage = useChatStorage();
  const [confirming, setConfirming] = useState<{ hasModel: boolean } | null>(null);
  const titleId = useId();
  const progress = storage.autoOrganizeProgress;
  const count = storage.summaries?.length ?? 0;

  // Escape closes the confirmation, as it closes the other dialogs.
  const open = confirming !== null;
  useEffect(() => {
    if (!open) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (isEscapeKey(event)) setConfirming(null);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [open]);

  const start = async () => {
    setConfirming(null);
    const { applied, errors, unusableApiConfig } = await storage.runAutoOrganizeChats();
    if (unusableApiConfig) {
      onNotice({
        title: t('alert.chatApiNotConfiguredTitle'),
        body: t(
          unusableApiConfig.reason === 'remote_host_not_allowed'
            ? 'settings.chatApiRemoteBlocked'
            : 'settings.chatApiInvalidUrl',
        ),
      });
      onOpenSettings?.(apiConfigFocus(unusableApiConfig));
      return;
    }
    if (errors.length === 0) return;
    if (errors.length === 1 && errors[0] === NO_TASK_MODEL_ERROR) {
      onNotice({
        title: t('alert.taskModelRequiredTitle'),
        body: t('alert.taskModelRequiredBody'),
      });
      return;
    }
    if (errors.length === 1 && errors[0] === NO_CHAT_API_BASE_ERROR) {
      onNotice({
        title: t('alert.chatApiNotConfiguredTitle'),
        body: t('alert.chatApiNotConfiguredBody'),
      });
      return;
    }
    const { issues, more } = autoOrganizeIssues(errors);
    onNotice({
      title: t('sidebar.autoOrganizeDone'),
      body: t('alert.autoOrganizeDoneBody', {
        applied,
        total: count,
        issues,
        more: more > 0 ? t('alert.autoOrganizeMoreSuffix', { count: more }) : '',
      }),
    });
  };

  if (progress) {
    return (
      <div
        role="status"
        data-testid="auto-organize-progress"
        className="flex items-center justify-between gap-2 text-xs text-muted-foreground"
      >
        <span>{t('folder.organizing', { current: progress.current, total: progress.total })}</span>
        <Button size="sm" variant="ghost" onClick={() => storage.stopAutoOrganize()}>
          {t('folder.stop')}
        </Button>
      </div>
    );
  }

  return (
    <>
      <button
        type="button"
        data-testid="auto-organize"
        title={t('sidebar.autoOrganizeHint')}
        disabled={count === 0 || !storage.summariesComplete}
        className="disabled:opacity-40"
        onClick={() => setConfirming({ hasModel: storage.hasTaskModel() })}
      >
        {t('folder.autoOrganize')}
      </button>
      {confirming && (
        <ModalScrim testId="auto-organize-scrim" busy={false} onCancel={() => setConfirming(null)}>
          <div
            role="dialog"
            aria-modal="true"
            aria-labelledby={titleId}
            data-testid="auto-organize-dialog"
            className="w-full max-w-md rounded-lg border border-border/60 bg-popover p-4 text-sm text-popover-foreground shadow-2xl"
          >
            <h2 id={titleId} className="font-semibold">
              {t('folder.organizeTitle')}
            </h2>
            <p className="mt-3 text-muted-foreground">{t('folder.organizeIntro', { count })}</p>
            <ul className="mt-2 list-disc space-y-1 pl-5 text-muted-foreground">
              <li>{t(concurrencyBullet())}</li>
              <li>{t('folder.organizeBulletSequential')}</li>
              <li>{t('folder.organizeBulletIndependent')}</li>
              <li>{t('folder.organizeBulletRerun')}</li>
            </ul>
            {!confirming.hasModel && (
              <p data-testid="auto-organize-need-model" className="mt-3 text-destructive">
                {t('folder.organizeNeedTaskModel')}
              </p>
            )}
            <div className="mt-5 flex justify-end gap-2">
              <Button variant="ghost" onClick={() => setConfirming(null)}>
                {t('common.cancel')}
              </Button>
              <Button
                data-testid="auto-organize-start"
                variant="brand"
                disabled={!confirming.hasModel}
                onClick={() => void start()}
              >
                {t('common.start')}
              </Button>
            </div>
          </div>
        </ModalScrim>
      )}
    </>
  );
}

/** The entry as the sidebar's header shows it, before the folder toggles. */
export function AutoOrganizeEntry(props: {
  onNotice: (notice: SidebarNotice) => void;
  onOpenSettings?: (focus: SettingsFocus) => void;
}) {
  return (
    <>
      <AutoOrganizePanel {...props} />
      <span aria-hidden="true">·</span>
    </>
  );
}
