// PLACEHOLDER: the full settings sheet (account, inference, search, folders, billing, about)
// replaces this one. It already carries the language and appearance switches and the
// diagnostics entry, which belong to the page platform.
import { useEffect } from 'react';
import type { SettingsFocus } from '@/chat/ChatContext';
import { Button } from '@/kit/Button';
import { Separator } from '@/kit/Separator';
import { Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle } from '@/kit/Sheet';
import { useTheme } from '@/kit/theme/ThemeContext';
import { McpSettingsSection } from '@/mcp/McpSettingsSection';
import { ChatFolderSettingsSection } from '@/store/ChatFolderSettingsSection';
import type { ThemePreference } from '@/kit/theme/themeRules';
import type { LocalePreference } from '@/locales/i18n';
import { useLocale } from '@/locales/LocaleContext';

export interface SettingsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  focus?: SettingsFocus | null;
  onFocusConsumed?: () => void;
  onOpenDiagnostics: () => void;
}

const selectClass =
  'h-9 w-full rounded-md border border-input bg-background px-2 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring';

export function SettingsDialog({
  open,
  onOpenChange,
  focus,
  onFocusConsumed,
  onOpenDiagnostics,
}: SettingsDialogProps) {
  const { t, preference, setPreference } = useLocale();
  const theme = useTheme();

  useEffect(() => {
    if (open && focus) onFocusConsumed?.();
  }, [open, focus, onFocusConsumed]);

  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent side="right" data-testid="settings-sheet" data-focus={focus?.category ?? ''}>
        <SheetHeader>
          <SheetTitle>{t('settings.title')}</SheetTitle>
          <SheetDescription className="sr-only">{t('settings.title')}</SheetDescription>
        </SheetHeader>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">{t('settings.language')}</span>
          <select
            data-testid="settings-language"
            className={selectClass}
            value={preference}
            onChange={(e) => setPreference(e.target.value as LocalePreference)}
          >
            <option value="auto">{t('settings.languageAuto')}</option>
            <option value="en">{t('settings.languageEn')}</option>
            <option value="zh-CN">{t('settings.languageZh')}</option>
          </select>
        </label>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">{t('settings.appearance')}</span>
          <span className="text-xs text-muted-foreground">{t('settings.appearanceHint')}</span>
          <select
            data-testid="settings-theme"
            className={selectClass}
            value={theme.preference}
            onChange={(e) => theme.setPreference(e.target.value as ThemePreference)}
          >
            <option value="auto">{t('settings.appearanceAuto')}</option>
            <option value="light">{t('settings.appearanceLight')}</option>
            <option value="dark">{t('settings.appearanceDark')}</option>
          </select>
        </label>
        <Separator />
        <ChatFolderSettingsSection />
        <McpSettingsSection />
        <Separator />
        <section className="flex flex-col gap-2 text-sm">
          <h3 className="font-medium">{t('settings.diagnosticsHeading')}</h3>
          <p className="text-muted-foreground">{t('settings.diagnosticsBody')}</p>
          <Button
            variant="outline"
            data-testid="open-diagnostics"
            onClick={() => {
              onOpenDiagnostics();
              onOpenChange(false);
            }}
          >
            {t('settings.diagnosticsOpen')}
          </Button>
        </section>
      </SheetContent>
    </Sheet>
  );
}
