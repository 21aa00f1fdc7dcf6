// What the chat operations outside the first screen (a send's environment, reply actions,
// rename and delete, the sign-in resume, model tasks) reach of the chat provider: its state store,
// the chat store and the page's chat storage, the drafts, the transcript, the models, and the few
// operations the provider keeps because the first screen uses them. The provider builds one for
// its life; every getter reads the current value.
import type { AuthContextValue } from '@/auth/AuthContext';
import type { TranslationKeyLike, TranslationParams, AppLocale } from '@/locales/i18n';
import type { ChatStore, SearchExperience, StorageGate } from '@/store/chatStore';
import type { ChatStorageValue } from '@/store/ChatStorageContext';
import type { RemoteAppConfig } from '../ChatContext';
import type { DeferredChatModels } from '../models/deferredChatModels';
import type { ChatStateApi } from '../state/chatState';
import type { PrefillMode } from '../state/useComposerHooks';
import type { TranscriptStore } from '../transcriptStore';
import type { ConfidentialEngine } from '../turn/confidentialEngine';
import type { SendPathCode } from '../turn/sendPathOnFirstUse';
import type { ChatTurnRunner, SendOptions, TurnEnvironment } from '../turn/chatTurnRunner';
import type { ThreadQualityState } from '../turn/threadQualityState';

/** A chat not stored yet, with the search switches it will be stored with. */
export interface DraftInfo {
  searchExperience: SearchExperience;
  searchEnabled: boolean;
}

/** The send path once its script has loaded: the turn runner and the environment it runs in. */
export interface SendPath {
  code: SendPathCode;
  env: TurnEnvironment;
  runner: ChatTurnRunner;
}

/** A send refused because the local model server could not be reached. */
export interface KeptSend {
  text: string;
  options: SendOptions;
}

export interface ChatPorts {
  state: ChatStateApi;
  /** The chat store, once the storage gate is open. */
  store: () => ChatStore | null;
  /** The page's chat storage when the sidebar's provider is above the chat provider. */
  storage: () => ChatStorageValue | null;
  drafts: Map<string, DraftInfo>;
  creating: Set<string>;
  transcript: TranscriptStore;
  engines: { current: ConfidentialEngine[] };
  chatModels: DeferredChatModels;
  /** The degraded-reply counts, made at their first use (`threadQualityIn`). */
  threadQuality: { current: ThreadQualityState | null };
  keptSend: { current: KeptSend | null };
  /** Counts chat loads, so that only the newest one shows its messages. */
  loadSeq: { current: number };
  /** The streamed update waiting for the next frame, if any. */
  frame: { current: { cancel(): void } | null };
  config: () => RemoteAppConfig | null;
  auth: () => AuthContextValue | null;
  locale: () => AppLocale;
  t: (key: TranslationKeyLike, params?: TranslationParams) => string;
  alert: (title: string, body?: string) => void;
  desktopRoot: () => { gate: StorageGate; dataPath: string | null };
  /** The chat folder the user chose a moment ago: the gate opens on it. */
  adoptDesktopRoot: (path: string) => void;

  /** The send path once it is there. */
  sendPath: () => SendPath | null;
  focusComposer: () => void;
  dropPendingUpdates: () => void;
  sendUserMessage: (text: string, options?: SendOptions) => Promise<boolean>;
  readySendPath: () => Promise<SendPath | null>;
  prefillComposer: (text: string, mode?: PrefillMode) => void;
  clearComposer: () => void;
  setConfidentialModeEnabled: (enabled: boolean) => void;
}
