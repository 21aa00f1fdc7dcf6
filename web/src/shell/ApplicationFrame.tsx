// The screen of the application page: sidebar, chat column and the page-wide sheets, the
// settings link, the local-inference offer and the first-run introduction.
import { Menu } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuth } from '@/auth/AuthContext';
import { PasskeyNudgeHost } from '@/auth/PasskeyNudgeHost';
import { SignInDialogHost } from '@/auth/SignInDialogHost';
import { BillingReturnHost, PreviewPassHost } from '@/billing/billingBannerHosts';
import type { SettingsFocus } from '@/chat/ChatContext';
import { useChatActions, useChatState } from '@/chat/state/ChatStateContext';
import { Composer } from '@/chat/composer/Composer';
import { ChatSkillsSheet } from '@/skills/chatSkillsAfterFirstScreen';
import { ChatTopBar } from '@/chat/ChatTopBar';
import { MessageList } from '@/chat/messages/MessageList';
import { Button } from '@/kit/Button';
import {
  COMPOSER_MAX,
  COMPOSER_MIN,
  loadPanelLayout,
  savePanelLayout,
  SIDEBAR_DEFAULT,
  SIDEBAR_MAX,
  SIDEBAR_MIN,
  type PanelLayout,
} from '@/kit/panelLayout';
import { ResizeHandle } from '@/kit/ResizeHandle';
import { NARROW_LAYOUT_QUERY, useMediaQuery } from '@/kit/useMediaQuery';
import { ViewportKeyboardSync } from '@/kit/viewport/ViewportKeyboardSync';
import { useLocale } from '@/locales/LocaleContext';
import { stripLocaleParams } from '@/locales/i18n';
import { FolderSidebar } from '@/store/FolderSidebar';
import {
  CategoryRefineReminder,
  ConfidentialModeCapabilityGuard,
  DiagnosticsSheet,
  FrameMenuSheet,
  LocalInferencePrompt,
  ScheduleSheet,
  SettingsDialog,
  UpdateBanner,
  UserIntro,
  WebDemoBanner,
} from './lateFrameParts';
import { WebOnly } from './hostedWeb/WebOnly';
import { shouldOfferLocalInference } from './localInferenceOffer';
import { McpToolConfirmHost, SearchPromptHost, VisionQuestionHost } from './queuedPromptHosts';
import { isNativeApp } from './platform';
import { useLocation, useNavigate } from './routing';
import { settingsFocusFromQuery, withoutSettingsParams } from './settingsLink';
import { USER_INTRO_COMPLETED_EVENT, userIntroDueNow } from './userIntroState';
import { ConfidentialTrustBar } from '@/trustScreens/ConfidentialTrustPlaces';

export function ApplicationFrame() {
  const { t } = useLocale();
  const chat = useChatActions();
  const localInferenceAvailable = useChatState((state) => state.localInferenceAvailable);
  const location = useLocation();
  const navigate = useNavigate();
  const narrow = useMediaQuery(NARROW_LAYOUT_QUERY);

  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsFocus, setSettingsFocus] = useState<SettingsFocus | null>(null);
  const [diagnosticsOpen, setDiagnosticsOpen] = useState(false);
  const [scheduleChatId, setScheduleChatId] = useState<string | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const [layout, setLayout] = useState<PanelLayout>(() => loadPanelLayout());
  const [localPromptOpen, setLocalPromptOpen] = useState(false);
  const previousLocalAvailable = useRef(false);
  const { loading: sessionLoading } = useAuth();
  // The first evaluation takes the session as loaded; the effect below corrects it at once.
  const [introDue, setIntroDue] = useState(() => userIntroDueNow(false));

  const openSettings = useCallback((focus?: SettingsFocus) => {
    setMenuOpen(false);
    setSettingsFocus(focus ?? null);
    window.setTimeout(() => setSettingsOpen(true), 0);
  }, []);

  const forgetSettingsFocus = useCallback(() => setSettingsFocus(null), []);

  useEffect(() => {
    chat.registerOpenSettingsHandler(openSettings);
    return () => chat.registerOpenSettingsHandler(null);
  }, [chat, openSettings]);

  useEffect(() => {
    const focus = settingsFocusFromQuery(location.search);
    if (!focus) return;
    openSettings(focus);
    // The language query was consumed at start; the rewrite must not bring it back.
    const address = `${location.pathname}${withoutSettingsParams(location.search)}${location.hash}`;
    navigate(stripLocaleParams(address), {
      replace: true,
    });
  }, [location.pathname, location.search, location.hash, navigate, openSettings]);

  useEffect(() => {
    const available = localInferenceAvailable;
    const previous = previousLocalAvailable.current;
    previousLocalAvailable.current = available;
    if (isNativeApp() && shouldOfferLocalInference(previous, available)) setLocalPromptOpen(true);
  }, [localInferenceAvailable]);

  useEffect(() => {
    setIntroDue(userIntroDueNow(sessionLoading));
    const recheck = () => setIntroDue(userIntroDueNow(sessionLoading));
    window.addEventListener(USER_INTRO_COMPLETED_EVENT, recheck);
    return () => window.removeEventListener(USER_INTRO_COMPLETED_EVENT, recheck);
  }, [sessionLoading]);

  const openSchedule = (chatId: string) => {
    const id = chatId.trim();
    if (!id) return;
    setMenuOpen(false);
    setScheduleChatId(id);
  };

  const onMenuOpenChange = (open: boolean) => {
    if (open) chat.refreshSessions();
    setMenuOpen(open);
  };

  const commitLayout = (next: PanelLayout) => {
    setLayout(next);
    savePanelLayout(next);
  };

  const menuTrigger = (
    <Button
      variant="outline"
      size="icon"
      aria-label={t('nav.openMenu')}
      data-testid="open-menu"
      className="min-h-11 min-w-11"
      onClick={() => onMenuOpenChange(true)}
    >
      <Menu aria-hidden="true" />
    </Button>
  );

  return (
    <>
      <ViewportKeyboardSync />
      <div
        data-testid="app-shell-root"
        className="app-shell-root flex min-h-0 flex-col overflow-hidden bg-background text-foreground max-md:fixed max-md:inset-0 max-md:z-0 md:h-dvh md:max-h-dvh"
      >
        <WebOnly>
          <WebDemoBanner />
        </WebOnly>
        <ConfidentialModeCapabilityGuard />
        <UpdateBanner />
        <PreviewPassHost />
        <PasskeyNudgeHost />
        <BillingReturnHost />
        <div className="flex min-h-0 flex-1">
          {!narrow && (
            <>
              <FolderSidebar
                widthPx={layout.sidebarWidth}
                onOpenSettings={openSettings}
                onOpenScheduleForChat={openSchedule}
              />
              <ResizeHandle
                axis="horizontal"
                value={layout.sidebarWidth}
                min={SIDEBAR_MIN}
                max={SIDEBAR_MAX}
                ariaLabel={t('nav.resizeSidebar')}
                onChange={(sidebarWidth) => setLayout((l) => ({ ...l, sidebarWidth }))}
                onCommit={(sidebarWidth) => commitLayout({ ...layout, sidebarWidth })}
                onReset={() => commitLayout({ ...layout, sidebarWidth: SIDEBAR_DEFAULT })}
              />
            </>
          )}
          <div className="flex min-h-0 min-w-0 flex-1 flex-col">
            <ChatTopBar
              mobileMenuTrigger={menuTrigger}
              onOpenInferenceSettings={(sub) => openSettings({ category: 'inference', sub })}
            />
            <ConfidentialTrustBar onOpenSettings={() => openSettings({ category: 'inference' })} />
            <CategoryRefineReminder />
            <main className="flex min-h-0 flex-1 flex-col">
              <MessageList />
              {!narrow && (
                <ResizeHandle
                  axis="vertical"
                  direction={-1}
                  value={layout.composerInputHeight ?? COMPOSER_MIN}
                  min={COMPOSER_MIN}
                  max={COMPOSER_MAX}
                  ariaLabel={t('composer.resizePrompt')}
                  onChange={(composerInputHeight) =>
                    setLayout((l) => ({ ...l, composerInputHeight }))
                  }
                  onCommit={(composerInputHeight) =>
                    commitLayout({ ...layout, composerInputHeight })
                  }
                  onReset={() => commitLayout({ ...layout, composerInputHeight: null })}
                />
              )}
              <Composer inputHeightPx={layout.composerInputHeight} />
            </main>
            <ChatSkillsSheet />
          </div>
        </div>
        <FrameMenuSheet
          open={menuOpen}
          onOpenChange={onMenuOpenChange}
          onOpenSettings={openSettings}
          onOpenScheduleForChat={openSchedule}
        />
        <McpToolConfirmHost />
        <SearchPromptHost />
        <VisionQuestionHost />
        <SettingsDialog
          open={settingsOpen}
          onOpenChange={setSettingsOpen}
          initialFocus={settingsFocus}
          onInitialFocusConsumed={forgetSettingsFocus}
          onOpenDiagnostics={() => setDiagnosticsOpen(true)}
        />
        {isNativeApp() ? (
          <LocalInferencePrompt
            open={localPromptOpen}
            onClose={() => setLocalPromptOpen(false)}
            onOpenSettings={() => openSettings({ category: 'inference', sub: 'local' })}
          />
        ) : null}
        <DiagnosticsSheet open={diagnosticsOpen} onOpenChange={setDiagnosticsOpen} />
        <ScheduleSheet
          open={scheduleChatId !== null}
          chatId={scheduleChatId}
          onOpenChange={(open) => !open && setScheduleChatId(null)}
          onTranscriptUpdated={chat.reloadActiveTranscript}
        />
        {introDue ? <UserIntro /> : null}
        <SignInDialogHost
          onResumeSend={chat.resumeInterruptedSendAfterLogin}
          onUseLocalInference={
            localInferenceAvailable ? chat.resumeInterruptedSendWithLocalInference : null
          }
          onGiveUp={chat.restoreInterruptedSend}
        />
      </div>
    </>
  );
}
