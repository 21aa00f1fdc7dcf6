// The send pipeline's records and the seams a turn reaches the world through: the queued send,
// the model request, the search plan, the agent team, the sign-in stash, and the chat state
// and screen (`TurnScreen`, `TurnEnvironment`) that the chat provider hands the runner.
import type { PendingSkill } from '@/skills/skillDraftForm';
import type { TurnAttachment, VisionChoice } from '../turnContext';
import type { AppLocale, TranslationParams } from '@/locales/i18n';
import type { AgentTeamDetailMeta } from '../reply/assistantMeta';
import type { EngineVerification } from '../reply/replyTrust';
import type { JsonValue, KivPhase, ModelMessage, SamplingOptions } from '@/channel';
import type { ChatMessage, ChatStore } from './chatStore';
import type { WatchdogTimers } from './streamWatchdog';
import type { FunctionTool, StreamRound, ToolExecuteContext } from '@/search/toolLoop';
import type { SearchHit } from '@/search/searchHits';
import type { QueryProgress } from '@/search/searchProviders';
import type { WorkerProgress } from '@/agents/agentTeamWorkers';
import type { TurnProgress } from './turnProgress';
import type { UsageMetrics } from '@/gateway/usageEvents';

export type PendingAttachment = TurnAttachment;
export type { PendingSkill };

/** What the turn's context step gives back: the messages with the context merged in. */
export interface TurnContextOutcome {
  messages: ModelMessage[];
  /** The user declined sending the pictures: the send ends. */
  cancelled: boolean;
}

export interface SendOptions {
  attachments?: PendingAttachment[];
  skill?: PendingSkill | null;
  targetChatId?: string;
  skipAddUser?: boolean;
  insertAssistantAfterMessageId?: string;
  assistantContinuedFrom?: { chatId: string; title: string };
  agentTeams?: boolean;
  skipSearch?: boolean;
}

export interface QueuedUserMessage {
  id: string;
  text: string;
  targetChatId: string | null;
  newChatTargetCategoryPath: string[] | null;
  skipAddUser: boolean;
  insertAssistantAfterMessageId: string | null;
  pendingSkill: PendingSkill | null;
  pendingAttachments: PendingAttachment[];
  assistantContinuedFrom: { chatId: string; title: string } | null;
  agentTeams: boolean | null;
  skipSearch: boolean;
}

export interface QueueEntryView {
  id: string;
  text: string;
}

export interface ModelRequest {
  model: string;
  engineId: string | null;
  messages: ModelMessage[];
  conversationId: string;
  tools?: JsonValue[];
  toolChoice?: string;
  researchActive: boolean;
  degradedCount: number;
  signal: AbortSignal;
  onPhase(phase: KivPhase): void;
  onStatus(text: string): void;
  onDelta(text: string): void;
}

export interface TaskModelRequest {
  model: string;
  conversationId: string;
  system?: string;
  user: string;
  timeoutMs: number;
  maxTokens?: number;
  /** Sampling penalties (a conversation summary on a model prone to repetition loops). */
  sampling?: SamplingOptions;
  signal?: AbortSignal;
}

/** The content guard's check of a turn's model messages before anything answers them: a block
 *  (or a guard the server has not set up) throws; nothing happens when the gateway guards. */
export type PromptCheck = (input: {
  messages: ModelMessage[];
  signal: AbortSignal;
  onStatus: (text: string) => void;
}) => Promise<void>;

/** A confirmed engine comes with what was verified for it, when the trust source knows it. */
export type TrustStepResult =
  | { ok: true; verification?: EngineVerification }
  | { ok: false; message: string; unreachable?: true };

export interface TurnRoute {
  confidential: boolean;
  engineId: string | null;
}

export interface SearchPlan {
  /** The model may call the web tools itself. */
  modelSideTools: boolean;
  researchActive: boolean;
  /** The conversation's research focus, put in front of the user's text when researching. */
  researchPrompt?: string;
  /** The turn's tools (web tools first, then MCP tools); empty for a plain request. */
  tools: FunctionTool[];
  /** The execution context of the turn's tool calls (fresh counters and hits). */
  executeContext(signal: AbortSignal, onStatus: (text: string) => void): ToolExecuteContext;
  /** The tool loop's round limit; its default when absent. */
  maxRounds?: number;
  /** What the model is told about the conversation's connectors; merged when not empty. */
  connectorsNote?: string;
  /** Asks the gateway whether a research reply with web tools may run: null when it may, else
   *  the refusal's alert (the send ends with its body as the reply). */
  admitResearch?(signal: AbortSignal): Promise<{ title: string; body: string } | null>;
  /** The search step run before the request when the model does not get the web tools. */
  preSendSearch?(input: PreSendSearchInput): Promise<PreSendOutcome>;
}

/** What the search before the request reads of its turn. */
export interface PreSendSearchInput {
  /** The conversation as stored, up to and with the user's message (not the reply's placeholder). */
  history: ChatMessage[];
  /** The model of the turn's model tasks: the chosen task model, else the chat model. */
  taskModel: string | null;
  /** "task-search:" + the chat id (with ":agent-fallback" after an agent team gave up). */
  conversationId: string;
  signal: AbortSignal;
  onStatus: (text: string) => void;
  onQueryProgress?: (entries: QueryProgress[]) => void;
}

/** What an agent team turn gives back to the send. */
export type TeamTurnOutcome =
  /** The synthesised reply with the merged sources and the team's detail. */
  | { kind: 'reply'; text: string; hits: SearchHit[]; detail: AgentTeamDetailMeta }
  /** The plan or every worker failed: the send goes on as a normal reply. */
  | { kind: 'fallback' }
  /** A quota or admission refusal: the alert was shown, the send ends with `body`. */
  | { kind: 'refused'; body: string };

export interface TeamTurnInput {
  chatId: string;
  /** The conversation as stored, up to and with the current user message. */
  history: ChatMessage[];
  /** The prepared model messages (context merged in). */
  messages: ModelMessage[];
  userText: string;
  model: string;
  engineId: string;
  signal: AbortSignal;
  onStatus(text: string): void;
  onDelta(text: string, hits: SearchHit[]): void;
  /** The workers' states while they run. */
  onWorkerProgress?(progress: WorkerProgress[]): void;
  /** The states of the research worker's web searches. */
  onQueryProgress?(entries: QueryProgress[]): void;
}

/** Runs one send as an agent team. */
export type TeamTurn = (input: TeamTurnInput) => Promise<TeamTurnOutcome>;

export interface PreSendOutcome {
  /** The search context merged into the last user message ('' when the step found nothing). */
  injected: string;
  hits: SearchHit[];
  /** What the user is told about the search (consent, no results, quota …). */
  alerts?: { title: string; body: string }[];
  /** The user chose to edit the message: the send goes back into the composer. */
  takeBack?: boolean;
  /** How long the request waits after the search (ms); none when absent. */
  pauseMs?: number;
}

export interface SignInStash {
  text: string;
  chatId: string | null;
  isDraft: boolean;
  newChatTargetCategoryPath: string[] | null;
  pendingSkill: PendingSkill | null;
  pendingAttachments: PendingAttachment[];
  autoSend: boolean;
  skipAddUser: boolean;
  assistantMessageId: string | null;
  savedAt: number;
}

/** What the chat state and screen provide to the turn. */
export interface TurnScreen {
  activeChatId(): string | null;
  isDraft(chatId: string): boolean;
  /** Opens a new draft, makes it active and returns its id. */
  openDraft(): string;
  draftSettings(chatId: string): {
    searchExperience?: 'expert' | 'research';
    searchEnabled?: boolean;
  };
  /** The draft is being created in the store (moved out of the drafts). */
  beginCreatingDraft(chatId: string): void;
  /** Creation finished: `storedId` is the store's id, or null when creation failed. */
  finishCreatingDraft(draftId: string, storedId: string | null): void;
  newChatTargetCategoryPath(): string[] | null;
  pendingAttachments(): PendingAttachment[];
  pendingSkill(): PendingSkill | null;
  clearPendingSkill(): void;
  clearPendingAttachments(): void;
  clearComposer(): void;
  restoreComposer(text: string, attachments: PendingAttachment[]): void;
  /**
   * Gives a send that was never stored back to the composer (before anything typed since) and
   * marks it as not sent.
   */
  returnUnsent(text: string, attachments: PendingAttachment[]): void;
  /** Waits for attachment ingestion still in progress. */
  attachmentsSettled(): Promise<void>;
  /** The chat's messages as they should be shown now; `urgent` skips frame coalescing. */
  showMessages(chatId: string, messages: ChatMessage[], urgent: boolean): void;
  dropPendingUpdates(): void;
  reloadSummaries(): Promise<void>;
  alert(title: string, body?: string): void;
  /** An alert of a network fault, which goes once a confidential reply arrives again. */
  networkAlert?(title: string, body: string): void;
  /** A confidential reply arrived: the gateway is reachable again. */
  networkRecovered?(): void;
  /** The failed search of the last send above the composer; null takes it away. */
  showSearchFailure?(failure: { title: string; body: string } | null): void;
  publishSending(sending: boolean): void;
  publishQueue(queue: QueueEntryView[]): void;
  publishStatus(text: string | null): void;
  publishStreaming(chatId: string | null, assistantMessageId: string | null): void;
  /** The progress chips of the run's searches and agent workers. */
  publishProgress?(progress: TurnProgress): void;
  openHelp?(mode: 'quick' | 'ask', question: string): void;
  transportUnavailable?(text: string, options: SendOptions): void;
  openSignIn?(body: string): void;
  /** A preview pass ran out (`reason` is the gateway's code): the window goes to its end page. */
  previewPassEnded?(reason: string): void;
}

export interface TurnEnvironment {
  store: ChatStore;
  screen: TurnScreen;
  locale(): AppLocale;
  t(key: string, params?: TranslationParams): string;
  now(): number;
  timers: WatchdogTimers;
  randomId(): string;
  /** The route of a send, or null when no route is available. */
  route(): TurnRoute | null;
  models(): string[];
  chosenModel(): string | null;
  /** What a confidential send still needs (title and body), or null. */
  setupGuidance?(): { title: string; body: string } | null;
  /** Why the chat API's model list could not be read, or null. */
  chatApiError?(): string | null;
  apiBaseLabel(): string;
  gatewayHost(): string;
  hasAccessToken(): boolean;
  needsSignIn(): boolean;
  stashForSignIn?(stash: SignInStash): void;
  refreshSession(): Promise<boolean>;
  signOut?(): void;
  isEngineTrustReady(engineId: string): boolean;
  ensureEngineTrustForSend(
    engineId: string,
    options: { onRetryStatus: (text: string) => void },
  ): Promise<TrustStepResult>;
  request(input: ModelRequest): Promise<StreamRound>;
  /** Checks the turn's model messages before the reply or the agent team answers them. */
  checkPrompt?: PromptCheck;
  taskModel?(input: TaskModelRequest): Promise<string>;
  /** The model chosen for model tasks such as titles; the chat model when absent or null. */
  taskModelId?(): string | null;
  /** Runs after a completed reply and its title (automatic filing into a folder). */
  afterReply?(chatId: string, signal: AbortSignal): Promise<void>;
  idleLimitMs(): number;
  searchPlan?(
    chatId: string,
    entry: QueuedUserMessage,
    options: { agentTeamActive: boolean },
  ): Promise<SearchPlan>;
  /** The agent team of a send on the confidential route, or null when it runs as one reply. */
  agentTeam?(chatId: string, entry: QueuedUserMessage): TeamTurn | null;
  /** Shared folder context and the skill block, or the attachments, merged into the messages. */
  applyContext?(input: {
    messages: ModelMessage[];
    chatId: string;
    userText: string;
    skill: PendingSkill | null;
    attachments: PendingAttachment[];
    packs: 'folderAndSkill' | 'attachments';
    onStatus: (text: string) => void;
  }): Promise<TurnContextOutcome>;
  /** Settles whether pictures go with the message: the model takes them, the user switches to
   *  one that does, sends the text alone, or cancels. */
  decideVision?(imageCount: number): Promise<VisionChoice>;
  /** Where usage records go while the gateway switches metrics on; null while they are off. */
  metrics?(): UsageMetrics | null;
  degradedCount?(chatId: string): number;
  recordDegradedReply?(chatId: string): void;
  isGemma4Model?(model: string): boolean;
  log?(message: string, detail?: unknown): void;
  /** The transport of link fetches (tests point it at a loopback server). */
  pageTransport?: typeof fetch;
}
