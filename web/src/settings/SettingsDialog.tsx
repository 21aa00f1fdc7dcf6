// The settings sheet: seven sections with their sub-tabs, opened fresh or at a given place.
import { X } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useChat, type SettingsFocus } from '@/chat/ChatContext';
import { SecretStorageNotice } from '@/diagnostics/SecretStorageNotice';
import { Button } from '@/kit/Button';
import { mergeClassNames } from '@/kit/mergeClassNames';
import { Separator } from '@/kit/Separator';
import { Sheet, SheetContent, SheetDescription, SheetTitle } from '@/kit/Sheet';
import { useLocale } from '@/locales/LocaleContext';
import { hostStoresSecretsInFiles } from '@/shell/hostSettings';
import { McpSettingsSection } from '@/mcp/McpSettingsSection';
import { SearchSettingsPanel } from '@/search/SearchSettingsPanel';
import { TeamVaultPanel } from '@/vault/TeamVaultPanel';
import { ConfidentialEngineSettingsPanel } from '@/trust/ConfidentialEngineSettingsPanel';
import { ZentoraAttestationPanel } from '@/trust/ZentoraAttestationPanel';
import { AboutPanel } from './AboutPanel';
import { AccountTab } from './AccountTab';
import { ChatApiBaseUrlSection } from './ChatApiBaseUrlSection';
import { FoldersSection } from './FoldersSection';
import { LocalInferencePanel } from './LocalInferencePanel';
import { PreferencesTab } from './PreferencesTab';
import { SettingsBlock, SettingsHint } from './settingsBlocks';
import {
  applySettingsFocus,
  focusHighlightsZentora,
  GENERAL_TABS,
  HIGHLIGHT_OFF_AFTER_MS,
  HIGHLIGHT_SCROLL_DELAY_MS,
  INFERENCE_TABS,
  initialSettingsNavigation,
  isHostedWebBuild,
  searchPanels,
  settingsSections,
  type SettingsNavigation,
  type SettingsSectionId,
} from './settingsNavigation';
import { SubTabStrip } from './SubTabStrip';

export interface SettingsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onOpenDiagnostics: () => void;
  initialFocus?: SettingsFocus | null;
  onInitialFocusConsumed?: () => void;
}

/** The highlight of the attested-API verification panel: on after 120 ms, off after 2,120 ms. */
function useZentoraHighlight(open: boolean) {
  const [highlight, setHighlight] = useState(false);
  const timers = useRef<number[]>([]);
  const panelRef = useRef<HTMLDivElement | null>(null);

  const cancel = () => {
    for (const timer of timers.current) window.clearTimeout(timer);
    timers.current = [];
    setHighlight(false);
  };

  const start = () => {
    cancel();
    timers.current = [
      window.setTimeout(() => {
        panelRef.current?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest' });
        setHighlight(true);
      }, HIGHLIGHT_SCROLL_DELAY_MS),
      window.setTimeout(() => setHighlight(false), HIGHLIGHT_OFF_AFTER_MS),
    ];
  };

  useEffect(() => {
    if (!open) cancel();
  }, [open]);
  useEffect(() => cancel, []);

  return { highlight, panelRef, start, cancel };
}

export function SettingsDialog({
  open,
  onOpenChange,
  onOpenDiagnostics,
  initialFocus,
  onInitialFocusConsumed,
}: SettingsDialogProps) {
  const { t } = useLocale();
  const chat = useChat();
  const platform = { isDesktop: chat.isDesktop, isNativeMobile: chat.isNativeMobile };
  const hostedWeb = isHostedWebBuild(platform);
  const [nav, setNav] = useState<SettingsNavigation>(initialSettingsNavigation);
  const [expandTeamApply, setExpandTeamApply] = useState(false);
  const freshOpen = useRef(true);
  const zentora = useZentoraHighlight(open);

  useEffect(() => {
    if (!open) {
      freshOpen.current = true;
      return;
    }
    if (initialFocus) {
      freshOpen.current = false;
      setNav((current) => applySettingsFocus(current, initialFocus, platform));
      setExpandTeamApply(
        initialFocus.category === 'general' && initialFocus.section === 'team_apply',
      );
      if (focusHighlightsZentora(initialFocus)) zentora.start();
      else zentora.cancel();
      onInitialFocusConsumed?.();
      return;
    }
    if (freshOpen.current) {
      freshOpen.current = false;
      setNav(initialSettingsNavigation);
      setExpandTeamApply(false);
    }
    // The platform flags never change while the page lives.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, initialFocus, platform.isDesktop, platform.isNativeMobile]);

  const close = () => onOpenChange(false);
  const select = (section: SettingsSectionId) => setNav((n) => ({ ...n, section }));
  const sections = settingsSections(platform);
  const mobile = chat.isNativeMobile;

  const content = renderSection();

  function renderSection(): ReactNode {
    switch (nav.section) {
      case 'general':
        return (
          <div className="flex flex-col gap-4">
            <SubTabStrip
              tabs={GENERAL_TABS}
              selected={nav.general}
              onSelect={(general) => setNav((n) => ({ ...n, general }))}
              ariaLabelKey="settings.generalSubAria"
              testId="settings-general-tabs"
            />
            {nav.general === 'account' ? (
              <AccountTab onClose={close} expandTeamApply={expandTeamApply} />
            ) : null}
            {nav.general === 'preferences' ? <PreferencesTab sheetOpen={open} /> : null}
            {nav.general === 'about' ? <AboutPanel active={open} /> : null}
          </div>
        );
      case 'inference':
        return (
          <div className="flex flex-col gap-4">
            <SubTabStrip
              tabs={INFERENCE_TABS}
              selected={nav.inference}
              onSelect={(inference) => setNav((n) => ({ ...n, inference }))}
              ariaLabelKey="settings.inferenceSubAria"
              testId="settings-inference-tabs"
            />
            {nav.inference === 'local' ? (
              hostedWeb ? (
                <SettingsHint>{t('localInference.settings.webUnavailable')}</SettingsHint>
              ) : (
                <LocalInferencePanel id="settings-local-inference" active={open} />
              )
            ) : null}
            {nav.inference === 'hosted' ? <ConfidentialEngineSettingsPanel /> : null}
            {nav.inference === 'zentora' ? (
              <div
                ref={zentora.panelRef}
                data-testid="zentora-panel-container"
                data-highlight={zentora.highlight}
                className={mergeClassNames(
                  'rounded-md transition-shadow',
                  zentora.highlight && 'ring-2 ring-brand ring-offset-2 ring-offset-background',
                )}
              >
                <ZentoraAttestationPanel highlight={zentora.highlight} />
              </div>
            ) : null}
          </div>
        );
      case 'models':
        return (
          <div className="flex flex-col gap-4" data-testid="settings-models">
            <SettingsHint>{t('settings.mainModelNote')}</SettingsHint>
            {hostedWeb ? (
              <SettingsBlock heading={t('settings.chatApiHeading')}>
                <ChatApiBaseUrlSection active={open} showActiveUrl />
              </SettingsBlock>
            ) : null}
          </div>
        );
      case 'search': {
        const panels = searchPanels(platform);
        const panel = hostedWeb ? 'overview' : nav.search;
        return (
          <div className="flex flex-col gap-4" data-testid="settings-search">
            {panels.length > 1 ? (
              <SubTabStrip
                tabs={panels}
                selected={panel}
                onSelect={(search) => setNav((n) => ({ ...n, search }))}
                ariaLabelKey="settings.searchSubAria"
                testId="settings-search-tabs"
              />
            ) : null}
            <SearchSettingsPanel sheetOpen={open} panel={panel} />
          </div>
        );
      }
      case 'folders':
        return (
          <div className="flex flex-col gap-4">
            <FoldersSection />
            <Separator />
            <TeamVaultPanel />
          </div>
        );
      case 'mcp':
        return <McpSettingsSection />;
      case 'advanced':
        return (
          <SettingsBlock heading={t('settings.diagnosticsHeading')} testId="settings-advanced">
            <p className="text-muted-foreground">{t('settings.diagnosticsBody')}</p>
            {hostStoresSecretsInFiles() ? (
              <SecretStorageNotice testId="settings-secrets-in-files" />
            ) : null}
            <Button
              variant="outline"
              data-testid="open-diagnostics"
              onClick={() => {
                onOpenDiagnostics();
                close();
              }}
            >
              {t('settings.diagnosticsOpen')}
            </Button>
          </SettingsBlock>
        );
    }
  }

  const navigation = (
    <nav
      aria-label={t('settings.sectionsAria')}
      data-testid="settings-sections"
      className={
        mobile
          ? 'flex flex-wrap gap-2'
          : 'flex w-[min(30%,132px)] shrink-0 flex-col gap-1 overflow-y-auto border-r pr-2'
      }
    >
      {sections.map((entry) => (
        <button
          key={entry.id}
          type="button"
          data-section={entry.id}
          aria-current={entry.id === nav.section ? 'page' : undefined}
          onClick={() => select(entry.id)}
          className={mergeClassNames(
            mobile
              ? 'rounded-full border px-3 py-1 text-xs'
              : 'rounded px-2 py-1.5 text-left text-sm',
            entry.id === nav.section
              ? 'bg-accent font-medium text-accent-foreground'
              : 'text-muted-foreground hover:bg-accent/50 hover:text-foreground',
          )}
        >
          {t(entry.labelKey)}
        </button>
      ))}
    </nav>
  );

  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent
        side="right"
        hideDefaultClose
        data-testid="settings-sheet"
        data-section={nav.section}
        overlayClassName={mobile ? 'z-[300]' : undefined}
        onOpenAutoFocus={mobile ? (event) => event.preventDefault() : undefined}
        className={mergeClassNames(
          'flex flex-col gap-3 p-4 sm:w-[min(calc(100vw-1rem),520px)] sm:max-w-none',
          mobile && 'z-[300] pb-[max(1rem,var(--app-sab,0px))] pt-[max(1rem,var(--app-sat,0px))]',
        )}
      >
        <div className="flex items-center justify-between">
          <SheetTitle>{t('settings.title')}</SheetTitle>
          <Button
            variant="ghost"
            size="icon"
            aria-label={t('settings.closeAria')}
            data-testid="settings-close"
            onClick={close}
          >
            <X aria-hidden="true" />
          </Button>
        </div>
        <SheetDescription className="sr-only">{t('settings.title')}</SheetDescription>
        {mobile ? (
          <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto">
            {navigation}
            <div data-testid="settings-content">{content}</div>
          </div>
        ) : (
          <div className="flex min-h-0 flex-1 gap-3">
            {navigation}
            <div className="min-w-0 flex-1 overflow-y-auto pr-1" data-testid="settings-content">
              {content}
            </div>
          </div>
        )}
        {mobile ? (
          <Button className="w-full" onClick={close}>
            {t('common.done')}
          </Button>
        ) : null}
      </SheetContent>
    </Sheet>
  );
}
