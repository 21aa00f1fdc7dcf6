// The shapes of the chat state every chat screen reads through `useChat`, apart from the
// context that carries them, so the chat store's slices and the context both take them from
// here.
import type { TranscriptStore } from './transcriptStore';
import type { PrefillMode } from './state/useComposerHooks';
import type { ServerConfig } from '@/gateway/serverConfig';
import type { SkillsSheetSeed } from '@/skills/SkillsSheet';
import type {
  ChatMessage,
  ChatStore,
  ChatSummary,
  SearchExperience,
  StorageGate,
} from '@/store/chatStore';
import type { HostedSetupGuidance } from './hostedSetupGuidance';
import type { ModelCatalog } from './models/modelCatalog';
import type { ModelOption } from './models/chatModels';
import type {
  PendingAttachment,
  PendingSkill,
  QueueEntryView,
  SendOptions,
} from './turn/chatTurnRunner';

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

export type RemoteAppConfig = ServerConfig;

export type HelpSheetMode = 'quick' | 'ask';

/** What the help sheet was last asked to show; `seq` tells two equal requests apart. */
export interface HelpSheetRequest {
  open: boolean;
  mode: HelpSheetMode;
  question: string;
  seq: number;
}

export interface InferenceTransport {
  ok: boolean;
  /** "hosted" is the confidential channel; anything else a local model server. */
  transport: 'hosted' | 'local';
  baseUrl: string;
  /** The local server's dialect ("vllm", "ollama", …) on the local route. */
  provider?: string;
}

export interface ChatAlert {
  id: number;
  title: string;
  body?: string;
  /** A network fault's alert: it goes once a confidential reply arrives again. */
  network?: true;
  /** The chat open when it was raised (null: none was open); it shows with that chat only. */
  chatId: string | null;
}

/** The model lists and choice of the current mode, for the model picker. */
export interface ChatModelsView {
  mode: 'local' | 'confidential';
  options: ModelOption[];
  chosenValue: string;
  chosenModel: string | null;
  provider: string;
  catalog: ModelCatalog;
  loading: boolean;
  error: string | null;
  select: (value: string) => void;
  /** The models that may run model tasks; the empty value stands for the automatic choice. */
  taskOptions: ModelOption[];
  taskChosenValue: string;
  /** The model of titles, folder filing, rewording and help answers, or null when none. */
  taskModel: string | null;
  selectTask: (value: string) => void;
}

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
  chatModels: ChatModelsView;
  /** Fills the composer with a safer wording of a blocked message; false when none came. */
  suggestSaferWordingForGuard: (input: {
    blockedUserText: string;
    categories: string[];
  }) => Promise<boolean>;
  confidentialCryptoReady: boolean;
  bootstrapHostedConfidentialSession: (
    onStatus: (status: string) => void,
  ) => Promise<HostedBootstrapResult>;
  mobileChatDataPath: string | null;
  chooseMobileChatFolder: () => Promise<boolean>;
  openHelpSheet: (options: { mode: HelpSheetMode; question?: string }) => void;
  helpSheet: HelpSheetRequest;
  setHelpSheetOpen: (open: boolean) => void;
  /** The route a model task (such as a help answer) would take now. */
  resolveInferenceTransportForOperation: () => InferenceTransport;
  /** Makes the confidential route ready for model tasks; true when it is. */
  prepareHostedTaskModel: () => Promise<boolean>;
  agentTeamsAutoSuggestEnabled: boolean;
  setAgentTeamsAutoSuggestEnabled: (enabled: boolean) => void;

  // Store, gate and list.
  chatStorage: ChatStore | null;
  webHistoryTtlDays: number;
  desktopStorageGate: StorageGate;
  desktopChatDataPath: string | null;
  chooseDesktopChatFolder: () => Promise<boolean>;
  summaries: ChatSummary[];
  activeId: string | null;
  /** The open chat's messages; read them with `useChatTranscript`. */
  transcript: TranscriptStore;
  selectChat: (id: string) => void;
  createChat: () => void;
  removeChat: (id: string) => Promise<boolean>;
  removeChats: (ids: string[]) => Promise<{ deleted: number; failed: number }>;
  renameChat: (id: string, title: string) => Promise<boolean>;
  getChatMessages: (id: string) => Promise<ChatMessage[]>;
  isDraftChat: (id: string) => boolean;
  newChatTargetCategoryPath: string[] | null;
  toggleNewChatTargetCategoryPath: (path: string[]) => void;
  startNewChatInFolder: (path: string[]) => void;
  threadSearchExperience: SearchExperience;
  setThreadSearchExperience: (value: SearchExperience) => void;
  threadSearchEnabled: boolean;
  setThreadSearchEnabled: (enabled: boolean) => void;
  remoteAppConfig: ServerConfig | null;
  authAccountTier: string | null;

  // Send pipeline and reply actions.
  isSending: boolean;
  streamingChatId: string | null;
  streamingAssistantMessageId: string | null;
  sendStatus: string | null;
  queuedUserMessages: QueueEntryView[];
  queuedUserMessageCount: number;
  updateQueuedUserMessage: (id: string, text: string) => void;
  removeQueuedUserMessage: (id: string) => void;
  moveQueuedUserMessage: (id: string, direction: 'up' | 'down') => void;
  sendUserMessage: (text: string, options?: SendOptions) => Promise<boolean>;
  stopGeneration: () => void;
  regenerateAssistantMessage: (assistantId: string) => void;
  continueAssistantMessage: (assistantId: string) => void;
  removeAssistantMessage: (chatId: string, messageId: string) => void;
  removeConversationRound: (chatId: string, messageId: string) => void;
  alerts: ChatAlert[];
  dismissAlert: (id: number) => void;
  /** Offered with skills: saves a prompt and its reply as a skill draft. */
  saveChatTurnAsSkill?: (userText: string, reply: string) => void;
  /** Shows an alert of the chat screen (and nothing else). */
  showAlert: (title: string, body?: string) => void;

  // Composer.
  registerComposerFocusHandler: (handler: (() => void) | null) => void;
  registerComposerPrefillHandler: (
    handler: ((text: string, mode: PrefillMode) => void) | null,
  ) => void;
  registerComposerClearHandler: (handler: (() => void) | null) => void;
  /** The message list's handler that pins it to its end and scrolls there. */
  registerTranscriptPinHandler: (handler: (() => void) | null) => void;
  pinTranscriptToBottom: () => void;
  prefillComposer: (text: string, mode?: PrefillMode) => void;
  pendingSkill: PendingSkill | null;
  setPendingSkill: (skill: PendingSkill | null) => void;
  clearPendingSkill: () => void;
  pendingAttachments: PendingAttachment[];
  removePendingAttachment: (fileId: string) => void;
  clearPendingAttachments: () => void;
  /** The active chat, stored first when it is a draft; null when that failed. */
  ensureStoredChat: () => Promise<string | null>;

  // Composer notices.
  /** The first unmet step of a confidential send, or null (also once dismissed). */
  hostedSetupGuidance: HostedSetupGuidance | null;
  dismissHostedSetupGuidance: () => void;
  /** The open chat's count of replies stopped for repetition (0 off the models prone to it). */
  activeThreadCollapseCount: number;
  threadQualityBannerDismissed: boolean;
  dismissThreadQualityBanner: () => void;
  regenerateLastRepetitionAssistant: () => void;
  summarizeAndContinueThread: () => void;
  /** A send was kept because the local model server could not be reached. */
  localInferenceUnavailableNotice: boolean;
  dismissLocalInferenceUnavailable: () => void;
  /** Switches to confidential mode and sends the kept send once an engine is ready. */
  resumeInterruptedSendWithConfidential: () => void;
  /** Sends the send a sign-in interrupted again (its reply regenerated when it had one). */
  resumeInterruptedSendAfterLogin: () => void;
  /** Switches to local inference and sends the send a sign-in interrupted. */
  resumeInterruptedSendWithLocalInference: () => void;
  /** The sign-in was given up: the interrupted text and skill go back into the composer. */
  restoreInterruptedSend: () => void;

  // Skills.
  openSkillsSheet: () => void;
  skillsSheetSeed: SkillsSheetSeed | null;
  clearSkillsSheetSeed: () => void;
}
