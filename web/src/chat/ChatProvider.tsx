// PLACEHOLDER: a minimal chat state holder with the members the frame needs. The chat pipeline
// replaces it.
import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { isDesktopShell, isHostedWeb, isNativeMobile } from '@/shell/platform';
import { useOptionalChatStorage } from '@/store/ChatStorageContext';
import {
  ChatContext,
  type ChatContextValue,
  type OpenSettingsHandler,
  type SettingsFocus,
} from './ChatContext';

export function ChatProvider({ children }: { children: ReactNode }) {
  const handler = useRef<OpenSettingsHandler | null>(null);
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
    }),
    [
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
