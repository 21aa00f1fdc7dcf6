// PLACEHOLDER chat state: the members of useChat that the frame and the settings read. The chat
// pipeline replaces ChatProvider with the real state holder.
import { createContext, useContext } from 'react';

export interface SettingsFocus {
  category?: string;
  sub?: string;
  section?: string;
  highlight?: boolean;
}

export type OpenSettingsHandler = (focus?: SettingsFocus) => void;

export interface LocalInferenceAvailability {
  available: boolean;
  baseUrl: string | null;
  source: 'none' | 'configured' | 'discovered';
  endpointId: string | null;
}

export interface HostedBootstrapResult {
  ok: boolean;
  message?: string;
}

export interface RemoteAppConfig {
  agentTeamsEnabled?: boolean;
}

export type HelpSheetMode = 'quick' | 'full';

export interface ChatContextValue {
  isDesktop: boolean;
  isNativeMobile: boolean;
  refreshSessions: () => void;
  reloadActiveTranscript: () => void;
  skillsSheetOpen: boolean;
  setSkillsSheetOpen: (open: boolean) => void;
  arbelloEnabled: boolean;
  registerOpenSettingsHandler: (handler: OpenSettingsHandler | null) => void;
  openSettingsFocus: (focus?: SettingsFocus) => void;
  confidentialModeEnabled: boolean;
  setConfidentialModeEnabled: (enabled: boolean) => void;
  localInferenceAvailable: boolean;
  localInferenceAvailability: LocalInferenceAvailability;
  refreshConfidentialEngines: () => void;
  openConfidentialSettings: () => void;
  refreshLocalInferenceAvailability: () => Promise<void>;
  refreshChatModels: () => void;
  chatApiError: string | null;
  confidentialCryptoReady: boolean;
  bootstrapHostedConfidentialSession: (
    onStatus: (status: string) => void,
  ) => Promise<HostedBootstrapResult>;
  webHistoryTtlDays: number;
  desktopChatDataPath: string | null;
  chooseDesktopChatFolder: () => Promise<boolean>;
  mobileChatDataPath: string | null;
  chooseMobileChatFolder: () => Promise<boolean>;
  openHelpSheet: (options: { mode: HelpSheetMode; question?: string }) => void;
  remoteAppConfig: RemoteAppConfig | null;
  agentTeamsAutoSuggestEnabled: boolean;
  setAgentTeamsAutoSuggestEnabled: (enabled: boolean) => void;
}

export const ChatContext = createContext<ChatContextValue | null>(null);

export function useChat(): ChatContextValue {
  const value = useContext(ChatContext);
  if (!value) throw new Error('useChat must be used within ChatProvider');
  return value;
}
