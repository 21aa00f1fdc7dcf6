// The chat store's shape: each slice's fields and mutators, the whole state they make and the
// form of a slice's creator. The slices, the store and the hooks that read it take these types
// from here, so none of them imports another for a type.
import type { StoreApi } from 'zustand/vanilla';
import type { ServerConfig } from '@/gateway/serverConfig';
import type { SkillsSheetSeed } from '@/skills/SkillsSheet';
import type { ChatStore, ChatSummary, SearchExperience, StorageGate } from '@/store/chatStore';
import type {
  ChatAlert,
  ChatModelsView,
  HelpSheetMode,
  HelpSheetRequest,
  LocalInferenceAvailability,
} from '../chatTypes';
import type { HostedSetupGuidance } from '../hostedSetupGuidance';
import type { TranscriptStore } from '../transcriptStore';
import type { PendingSkill, QueueEntryView } from '../turn/turnTypes';

export interface AlertsSlice {
  alerts: ChatAlert[];
  /** The id the next alert gets; ids are never reused while the chat screen lives. */
  nextAlertId: number;
  showErrorAlert: (title: string, body?: string, network?: boolean) => void;
  dropAlert: (id: number) => void;
  /** Drops the alerts of network faults: the gateway answered again. */
  dropNetworkAlerts: () => void;
}

export interface ComposerSlice {
  pendingSkill: PendingSkill | null;
  localInferenceUnavailableNotice: boolean;
  /** The composer holds a send given back because it was never stored. */
  unsentDraftNotice: boolean;
  putPendingSkill: (skill: PendingSkill | null) => void;
  putLocalInferenceUnavailableNotice: (shown: boolean) => void;
  putUnsentDraftNotice: (shown: boolean) => void;
}

export interface SearchSwitches {
  threadSearchExperience: SearchExperience;
  threadSearchEnabled: boolean;
}

export interface ConversationsSlice extends SearchSwitches {
  activeId: string | null;
  summaries: ChatSummary[];
  newChatTargetCategoryPath: string[] | null;
  putActiveId: (id: string | null) => void;
  putSummaries: (list: ChatSummary[]) => void;
  putNewChatTargetCategoryPath: (path: string[] | null) => void;
  putSearchSwitches: (switches: Partial<SearchSwitches>) => void;
}

export interface ModelsView {
  chatModels: ChatModelsView;
  confidentialModeEnabled: boolean;
  localInferenceAvailable: boolean;
  localInferenceAvailability: LocalInferenceAvailability;
  chatApiError: string | null;
  remoteAppConfig: ServerConfig | null;
  arbelloEnabled: boolean;
  agentTeamsAutoSuggestEnabled: boolean;
  authAccountTier: string | null;
}

export type ModelsSlice = ModelsView;

export interface NoticesSlice {
  hostedSetupGuidance: HostedSetupGuidance | null;
  /** What a confidential send still needs, also once its notice was dismissed. */
  setupGuidanceForSend: HostedSetupGuidance | null;
  activeThreadCollapseCount: number;
  threadQualityBannerDismissed: boolean;
}

export interface RunView {
  isSending: boolean;
  sendStatus: string | null;
  queuedUserMessages: QueueEntryView[];
  streamingChatId: string | null;
  streamingAssistantMessageId: string | null;
}

export interface RunSlice extends RunView {
  publishSending: (sending: boolean) => void;
  publishStatus: (text: string | null) => void;
  publishQueue: (queue: QueueEntryView[]) => void;
  publishStreaming: (chatId: string | null, assistantMessageId: string | null) => void;
}

export interface SheetsSlice {
  helpSheet: HelpSheetRequest;
  skillsSheetOpen: boolean;
  skillsSheetSeed: SkillsSheetSeed | null;
  requestHelpSheet: (options: { mode: HelpSheetMode; question?: string }) => void;
  putHelpSheetOpen: (open: boolean) => void;
  putSkillsSheetOpen: (open: boolean) => void;
  putSkillsSheetSeed: (seed: SkillsSheetSeed | null) => void;
}

export interface StorageSlice {
  isDesktop: boolean;
  isNativeMobile: boolean;
  chatStorage: ChatStore | null;
  desktopStorageGate: StorageGate;
  desktopChatDataPath: string | null;
  transcript: TranscriptStore;
}

export type ChatState = AlertsSlice &
  RunSlice &
  ConversationsSlice &
  ComposerSlice &
  SheetsSlice &
  ModelsSlice &
  NoticesSlice &
  StorageSlice;

export type ChatStateApi = StoreApi<ChatState>;

export type ChatSliceCreator<Slice> = (
  set: ChatStateApi['setState'],
  get: ChatStateApi['getState'],
) => Slice;
