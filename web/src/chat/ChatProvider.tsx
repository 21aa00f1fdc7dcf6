// PLACEHOLDER: a minimal chat state holder with the members the frame and the settings need.
// The chat pipeline replaces it; the chat folder members come from the chat storage.
import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocale } from '@/locales/LocaleContext';
import { isDesktopShell, isHostedWeb, isNativeMobile } from '@/shell/platform';
import { useOptionalChatStorage } from '@/store/ChatStorageContext';
import {
  ChatContext,
  type ChatContextValue,
  type OpenSettingsHandler,
  type SettingsFocus,
} from './ChatContext';

export function ChatProvider({ children }: { children: ReactNode }) {
  const { t } = useLocale();
  const handler = useRef<OpenSettingsHandler | null>(null);
  const [agentTeamsAutoSuggestEnabled, setAgentTeamsAutoSuggestEnabled] = useState(false);
  const [skillsSheetOpen, setSkillsSheetOpen] = useState(false);
  const [confidentialModeEnabled, setConfidentialMode] = useState(true);
  const storage = useOptionalChatStorage();
  const refreshStoredSessions = storage?.refreshSessions;

  const registerOpenSettingsHandler = useCallback((next: OpenSettingsHandler | null) => {
    handler.current = next;
  }, []);
  const openSettingsFocus = useCallback((focus?: SettingsFocus) => handler.current?.(focus), []);
  const setConfidentialModeEnabled = useCallback((enabled: boolean) => {
    if (isHostedWeb()) return;
    setConfidentialMode(enabled);
  }, []);

  const value = useMemo<ChatContextValue>(
    () => ({
      isDesktop: isDesktopShell(),
      isNativeMobile: isNativeMobile(),
      refreshSessions: () => void refreshStoredSessions?.(),
      reloadActiveTranscript: () => undefined,
      skillsSheetOpen,
      setSkillsSheetOpen,
      arbelloEnabled: false,
      registerOpenSettingsHandler,
      openSettingsFocus,
      confidentialModeEnabled: isHostedWeb() ? true : confidentialModeEnabled,
      setConfidentialModeEnabled,
      localInferenceAvailable: false,
      localInferenceAvailability: {
        available: false,
        baseUrl: null,
        source: 'none',
        endpointId: null,
      },
      refreshConfidentialEngines: () => undefined,
      openConfidentialSettings: () => openSettingsFocus({ category: 'inference', sub: 'hosted' }),
      refreshLocalInferenceAvailability: () => Promise.resolve(),
      refreshChatModels: () => undefined,
      chatApiError: null,
      confidentialCryptoReady: false,
      bootstrapHostedConfidentialSession: () =>
        Promise.resolve({ ok: false, message: t('userIntro.bootstrapFailed') }),
      webHistoryTtlDays: storage?.webHistoryTtlDays ?? 30,
      desktopChatDataPath: storage?.desktopChatDataPath ?? null,
      chooseDesktopChatFolder: storage?.chooseDesktopChatFolder ?? (() => Promise.resolve(false)),
      mobileChatDataPath: storage?.mobileChatDataPath ?? null,
      chooseMobileChatFolder: () => Promise.resolve(false),
      openHelpSheet: () => undefined,
      remoteAppConfig: null,
      agentTeamsAutoSuggestEnabled,
      setAgentTeamsAutoSuggestEnabled,
    }),
    [
      t,
      storage,
      agentTeamsAutoSuggestEnabled,
      refreshStoredSessions,
      skillsSheetOpen,
      confidentialModeEnabled,
      registerOpenSettingsHandler,
      openSettingsFocus,
      setConfidentialModeEnabled,
    ],
  );
  return <ChatContext.Provider value={value}>{children}</ChatContext.Provider>;
}
