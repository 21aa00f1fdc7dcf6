// The chat state holder: the chat store and its storage gate, the chat list, the active chat
// and its transcript, drafts, per-chat search settings, the composer hooks, the gateway
// configuration timer, and the send pipeline (`ChatTurnRunner`) wired to all of them. The send
// pipeline's code is a script of its own that loads once the first screen is drawn and the page
// is idle; until it is there nothing is sending, streaming or queued, and a send waits for it.
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { useOptionalAuth } from '@/auth/AuthContext';
import { getStoredAccessToken } from '@/auth/tokenStorage';
import { requestSignIn } from '@/auth/requestSignIn';
import { refreshSessionTokens } from '@/auth/session';
import { whenPageIdle } from '@/kit/pageIdle';
import { resolveApiBase } from '@/gateway/apiBase';
import { researchSearchAllowed } from '@/gateway/serverConfig';
import { useLocale } from '@/locales/LocaleContext';
import { isDesktopShell, isHostedWeb, isNativeMobile, usesHostedWebRoutes } from '@/shell/platform';
import { navigateTo } from '@/shell/routerNavigate';
import { previewEndedPath } from '@/billing/previewPassCode';
import { normalizeCategoryPath } from '@/store/categoryPath';
import type { ChatMessage, ChatStore, SearchExperience, StorageGate } from '@/store/chatStore';
import { createChatStore, chatStoreKindFor } from '@/store/createChatStore';
import { useOptionalChatStorage } from '@/store/ChatStorageContext';
import { composerAttachments } from '@/vault/composerAttachmentStore';
import {
  ChatContext,
  type ChatContextValue,
  type InferenceTransport,
  type LocalInferenceAvailability,
  type OpenSettingsHandler,
  type SettingsFocus,
} from './ChatContext';
import { openDesktopChatRoot, pickAndSetDesktopChatRoot } from './desktopChatRoot';
import type { TranscriptStore } from './transcriptStore';
import { turnProgressStore } from './progress/turnProgressStore';
import { setTaskModelConfidentialDeps } from './hostedTaskModel';
import { envelopeKid } from './kivBuildSettings';
import { getKivCryptoPort } from './kivCryptoPort';
import { isGemma4Model } from './kivChatRequest';
import { useMirrorIntoChatState } from './state/mirror';
import { useGatewayConfig } from './state/useGatewayConfig';
import { useStore } from 'zustand';
import { createChatState } from './state/chatState';
import {
  ChatStateContext,
  forwardActions,
  type ChatActions,
  type ChatStateHandle,
} from './state/ChatStateContext';
import type {
  ChatTurnRunner,
  PendingAttachment,
  SendOptions,
  TaskModelRequest,
  TurnEnvironment,
} from './turn/chatTurnRunner';
import { sendPathCode, type SendPathCode } from './turn/sendPathOnFirstUse';
import type { VisionChoice } from './turnContext';
import { confidentialEngineSource, type ConfidentialEngine } from './turn/confidentialEngine';
import {
  bootstrapHostedConfidentialSession as bootstrapConfidentialRoute,
  chosenOrFirstEngine,
  prepareHostedTaskModel as prepareConfidentialTaskModel,
  type ConfidentialRouteEnvironment,
} from './hostedBootstrap';
import { selectConfidentialEngine, subscribeChosenEngine } from '@/trust/confidentialReadiness';
import { readTeamSuggestSetting, writeTeamSuggestSetting } from '@/agents/agentTeamSuggest';
import { ChatModels, isSessionRefusal } from './models/chatModels';
import { readStoredChatMode, storeChatMode } from './models/chatModelChoice';
import { fetchHostedModelCatalog } from './models/hostedModelCatalog';
import type { ReplyActionContext } from './turn/replyActions';
import { TITLE_MAX } from './turn/chatTitleLimit';
import { takeLoginSendStash, writeLoginSendStash } from './loginSendStash';
import { useHostedSetupGuidance } from './hostedSetupGuidance';
import { ThreadQualityState } from './turn/threadQualityState';

export { CONFIG_REFRESH_MS } from './state/useGatewayConfig';
export const PRUNE_DEBOUNCE_MS = 250;
const DAY_MS = 86_400_000;

/** A streaming update waiting for the next frame. */
interface PendingFrame {
  handle: number | null;
  timer: ReturnType<typeof setTimeout> | null;
  chatId: string;
  messages: ChatMessage[];
}

const FRAME_FALLBACK_MS = 50;

function cancelPendingFrame(pending: PendingFrame): void {
  if (pending.handle !== null) cancelAnimationFrame(pending.handle);
  if (pending.timer !== null) clearTimeout(pending.timer);
}

interface DraftInfo {
  searchExperience: SearchExperience;
  searchEnabled: boolean;
}

/** The send path once its script has loaded: the turn runner and the environment it runs in. */
interface SendPath {
  code: SendPathCode;
  env: TurnEnvironment;
  runner: ChatTurnRunner;
}

function randomId(): string {
  return crypto.randomUUID();
}

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

const FOLDER_TASK_TIMEOUT_MS = 45_000;

export function ChatProvider({ children }: { children: ReactNode }) {
  const { locale, t } = useLocale();
  // What views subscribe to; the provider renders again on any change for `useChat` readers.
  const [chatState] = useState(createChatState);
  const shown = useStore(chatState);
  const auth = useOptionalAuth();
  const handler = useRef<OpenSettingsHandler | null>(null);
  const {
    putSkillsSheetOpen: setSkillsSheetOpen,
    putSkillsSheetSeed: setSkillsSheetSeed,
    putPendingSkill: setPendingSkill,
    putLocalInferenceUnavailableNotice: setLocalUnavailableNotice,
    requestHelpSheet: openHelpSheet,
    putHelpSheetOpen: setHelpSheetOpen,
  } = chatState.getState();
  const [agentTeamsAutoSuggestEnabled, setSuggestState] = useState(readTeamSuggestSetting);
  const setAgentTeamsAutoSuggestEnabled = useCallback((on: boolean) => {
    writeTeamSuggestSetting(on);
    setSuggestState(on);
  }, []);
  // The user's mode survives restarts; confidential until the user chooses the local route.
  const [confidentialModeEnabled, setConfidentialMode] = useState(
    () => readStoredChatMode() === 'confidential',
  );
  const desktop = isDesktopShell();
  // The page's chat storage (store, folder gate, list, selection) when the sidebar's provider
  // is above this one; otherwise this provider keeps its own.
  const storage = useOptionalChatStorage();
  const storageRef = useRef(storage);
  storageRef.current = storage;

  // ---- Store and gate -----------------------------------------------------------------
  const [ownGate, setGate] = useState<StorageGate>(desktop && !storage ? 'loading' : 'n/a');
  const [ownDataPath, setDataPath] = useState<string | null>(null);
  const gate = storage ? storage.desktopStorageGate : ownGate;
  const dataPath = storage ? storage.desktopChatDataPath : ownDataPath;
  const config = useGatewayConfig(gate);
  const ttlDays = config?.chatHistoryTtlDays ?? 7;
  const sharedStore = storage?.chatStorage ?? null;
  const store = useMemo<ChatStore | null>(() => {
    if (sharedStore) return sharedStore;
    if (desktop && gate !== 'ready') return null;
    const kind = chatStoreKindFor({ desktop, nativeMobile: isNativeMobile(), mobileRoot: null });
    return createChatStore({ kind, retentionMs: ttlDays * DAY_MS, mobileRoot: null });
  }, [sharedStore, desktop, gate, ttlDays]);
  const storeRef = useRef(store);
  storeRef.current = store;

  useEffect(() => {
    if (storage || !desktop || gate !== 'loading') return;
    let live = true;
    void openDesktopChatRoot().then((root) => {
      if (!live) return;
      setDataPath(root);
      setGate(root ? 'ready' : 'needs_folder');
    });
    return () => {
      live = false;
    };
  }, [storage, desktop, gate]);

  // ---- Alerts ---------------------------------------------------------------------------
  const { pushAlert: alert, dropAlert: dismissAlert } = chatState.getState();

  // ---- List, selection, drafts ----------------------------------------------------------
  const { putActiveId, putSummaries, putNewChatTargetCategoryPath, putSearchSwitches } =
    chatState.getState();
  // The transcript changes every streamed frame: it lives in its own store, not in this state.
  const transcript = useRef<TranscriptStore>(chatState.getState().transcript);
  const drafts = useRef(new Map<string, DraftInfo>());
  const creating = useRef(new Set<string>());
  const loadSeq = useRef(0);

  const setActive = useCallback(
    (id: string | null) => {
      putActiveId(id);
      const shared = storageRef.current;
      if (shared && id && !drafts.current.has(id) && shared.activeChatId !== id)
        shared.selectChat(id);
      if (shared && id && drafts.current.has(id) && shared.activeChatId !== null)
        shared.selectChat(null);
    },
    [putActiveId],
  );

  const reloadSummaries = useCallback(async () => {
    const shared = storageRef.current;
    if (shared) {
      await shared.refreshSessions();
      return;
    }
    const current = storeRef.current;
    if (!current) return;
    const list = await current.listSummaries();
    putSummaries(list);
    const active = chatState.getState().activeId;
    if (
      active &&
      !drafts.current.has(active) &&
      !creating.current.has(active) &&
      !list.some((s) => s.id === active)
    ) {
      setActive(null);
      transcript.current.set([]);
    }
  }, [chatState, putSummaries, setActive]);

  const refreshSessions = useCallback(() => {
    const shared = storageRef.current;
    if (shared) {
      void shared
        .refreshSessions()
        .catch((error: unknown) => console.warn('chat list reload failed', error));
      return;
    }
    const current = storeRef.current;
    if (!current) return;
    void current
      .pruneExpired()
      .catch(() => undefined)
      .then(() => reloadSummaries())
      .catch((error: unknown) => console.warn('chat list reload failed', error));
  }, [reloadSummaries]);

  useEffect(() => {
    if (!store || storage) return;
    refreshSessions();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const later = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(refreshSessions, PRUNE_DEBOUNCE_MS);
    };
    const onVisible = () => {
      if (document.visibilityState === 'visible') later();
    };
    window.addEventListener('focus', later);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      if (timer) clearTimeout(timer);
      window.removeEventListener('focus', later);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [store, storage, refreshSessions]);

  // ---- Composer hooks -------------------------------------------------------------------
  const focusHandler = useRef<(() => void) | null>(null);
  const prefillHandler = useRef<((text: string) => void) | null>(null);
  const clearHandler = useRef<(() => void) | null>(null);
  const keptPrefill = useRef<string | null>(null);
  const pendingAttachments: PendingAttachment[] = useSyncExternalStore(
    composerAttachments.subscribe,
    composerAttachments.snapshot,
  );
  const focusComposer = useCallback(() => focusHandler.current?.(), []);
  const prefillComposer = useCallback((text: string) => {
    const trimmed = text.trim();
    if (trimmed === '') return;
    if (prefillHandler.current) prefillHandler.current(trimmed);
    else keptPrefill.current = trimmed;
    focusHandler.current?.();
  }, []);

  // ---- Help sheet and the list's pin handler --------------------------------------------
  const pinHandler = useRef<(() => void) | null>(null);
  const registerTranscriptPinHandler = useCallback((next: (() => void) | null) => {
    pinHandler.current = next;
  }, []);
  const pinTranscriptToBottom = useCallback(() => pinHandler.current?.(), []);

  // ---- Send pipeline --------------------------------------------------------------------
  const {
    publishSending,
    publishQueue,
    publishStatus: setSendStatus,
    publishStreaming,
  } = chatState.getState();
  const frame = useRef<PendingFrame | null>(null);
  const engines = useRef<ConfidentialEngine[]>([]);
  const localeRef = useRef(locale);
  localeRef.current = locale;
  const tRef = useRef(t);
  tRef.current = t;
  const configRef = useRef(config);
  configRef.current = config;
  const authRef = useRef(auth);
  authRef.current = auth;
  const chatModelsRef = useRef<ChatModels | null>(null);
  if (!chatModelsRef.current)
    chatModelsRef.current = new ChatModels({
      config: () => configRef.current,
      locale: () => localeRef.current,
      session: () => authRef.current,
    });
  const chatModels = chatModelsRef.current;
  const modelsState = useSyncExternalStore(chatModels.subscribe, chatModels.getSnapshot);
  // The engine chosen in the settings is the one turns go to.
  useEffect(
    () => subscribeChosenEngine((engineId) => chatModels.adoptChosenEngine(engineId)),
    [chatModels],
  );
  const threadQualityRef = useRef<ThreadQualityState | null>(null);
  if (!threadQualityRef.current) threadQualityRef.current = new ThreadQualityState();
  const threadQuality = threadQualityRef.current;
  // Counts and dismissals live outside React; a change renders the provider again.
  useSyncExternalStore(threadQuality.subscribe, threadQuality.getSnapshot);
  // A send refused because the local model server could not be reached waits here.
  const keptSend = useRef<{ text: string; options: SendOptions } | null>(null);

  const dropPendingUpdates = useCallback(() => {
    if (frame.current) cancelPendingFrame(frame.current);
    frame.current = null;
  }, []);

  const showMessages = useCallback(
    (chatId: string, next: ChatMessage[], urgent: boolean) => {
      if (chatState.getState().activeId !== chatId) return;
      if (urgent) {
        dropPendingUpdates();
        transcript.current.set(next);
        return;
      }
      if (frame.current) {
        frame.current.messages = next;
        frame.current.chatId = chatId;
        return;
      }
      // Applied at the next frame; the timer stands in when frames are throttled.
      const entry: PendingFrame = { handle: null, timer: null, chatId, messages: next };
      frame.current = entry;
      const apply = () => {
        if (frame.current !== entry) return;
        frame.current = null;
        cancelPendingFrame(entry);
        if (chatState.getState().activeId !== entry.chatId) return;
        transcript.current.set(entry.messages);
      };
      entry.handle = requestAnimationFrame(apply);
      entry.timer = setTimeout(apply, FRAME_FALLBACK_MS);
    },
    [chatState, dropPendingUpdates],
  );

  const openDraft = useCallback((): string => {
    const id = randomId();
    drafts.current.set(id, { searchExperience: 'expert', searchEnabled: true });
    setActive(id);
    transcript.current.set([]);
    return id;
  }, [setActive]);

  // What the search plan of a send reads: the chat's switches (when it is the active one),
  // the model and what the gateway allows.
  const turnSearchInput = (chatId: string, userText: string) => {
    const shownNow = chatState.getState();
    const active = shownNow.activeId === chatId ? shownNow : null;
    const config = configRef.current;
    return {
      userText,
      modelId: chatModels.effectiveModel() ?? engines.current[0]?.models[0] ?? null,
      chatSearchEnabled: active?.threadSearchEnabled ?? true,
      chatSearchExperience: active?.threadSearchExperience ?? null,
      researchSearchAllowed: config ? researchSearchAllowed(config) : false,
      localInference: chatModels.state.mode === 'local',
    };
  };

  // The chat's folder, from the list the sidebar shows or, for a chat stored a moment ago,
  // from the store.
  const chatCategoryPath = async (chatId: string): Promise<string[] | null> => {
    const known = storageRef.current?.summaries ?? chatState.getState().summaries;
    const summary =
      known.find((s) => s.id === chatId) ??
      (await storeRef.current?.listSummaries().catch(() => []))?.find((s) => s.id === chatId);
    return summary?.categoryPath ?? null;
  };

  // Model tasks (titles, folder filing, rewording) go to the local server of a local chat,
  // else to the chat's engine (the first listed when none is chosen).
  const completeTask = async (input: TaskModelRequest): Promise<string> => {
    const code = await sendPathCode.load();
    const local = chatModels.localTarget();
    if (local) return code.localTaskModel(input, local);
    const engine = chosenOrFirstEngine(engines.current, chatModels.effectiveEngine());
    if (!engine) throw new Error('no engine');
    return code.confidentialTaskModel(input, engine.engineId, {
      engineModels: engine.models,
      accountTier: configRef.current?.accountTier,
      cryptoUnavailableText: tRef.current('chat.error.cryptoBridgeUnavailable'),
    });
  };
  const completeTaskRef = useRef(completeTask);
  completeTaskRef.current = completeTask;

  // The send path exists once its script has loaded: in the first render when it already has,
  // else right after the first frame or at the first send, whichever comes first.
  const buildSendPath = (code: SendPathCode): SendPath => {
    // Whether pictures go with a send (attached or linked): the model takes them, the user
    // switches to one that does, sends the text alone, or cancels.
    const decideVision = async (): Promise<VisionChoice> => {
      const translate = (key: string, params?: Record<string, string>) =>
        tRef.current(key as Parameters<typeof t>[0], params);
      const decision = await code.decideImageSend({
        endpointId: chatModels.endpointKey(),
        modelId: chatModels.effectiveModel() ?? '',
        catalog: chatModels.state.modelCatalog,
        useConfidential: chatModels.state.mode === 'confidential',
        messages: {
          switchPrompt: (current, suggested) =>
            translate('attach.visionSwitchConfirm', { current, suggested }),
          confidentialBlocked: translate('attach.visionConfidentialConfirm'),
          noVisionModel: translate('attach.visionNoModelConfirm'),
        },
        confirmSwitch: (prompt) => window.confirm(prompt),
        confirmTextOnly: (prompt) => window.confirm(prompt),
      });
      if (decision.action === 'switch_model') {
        chatModels.selectChatModel({ model: decision.modelId });
        return 'send_with_images';
      }
      if (decision.action === 'send_text_only') return 'text_only';
      return decision.action;
    };
    const env: TurnEnvironment = {
      get store() {
        const current = storeRef.current;
        if (!current) throw new Error('chat store is not ready');
        return current;
      },
      screen: {
        activeChatId: () => chatState.getState().activeId,
        isDraft: (id) => drafts.current.has(id),
        openDraft,
        draftSettings: (id) => drafts.current.get(id) ?? {},
        beginCreatingDraft: (id) => {
          drafts.current.delete(id);
          creating.current.add(id);
        },
        finishCreatingDraft: (draftId, storedId) => {
          creating.current.delete(draftId);
          if (storedId === null) {
            drafts.current.set(draftId, { searchExperience: 'expert', searchEnabled: true });
            return;
          }
          void reloadSummaries()
            .catch(() => undefined)
            .then(() => {
              if (
                chatState.getState().activeId === draftId ||
                chatState.getState().activeId === storedId
              )
                setActive(storedId);
            });
        },
        newChatTargetCategoryPath: () => chatState.getState().newChatTargetCategoryPath,
        pendingAttachments: () => composerAttachments.snapshot(),
        pendingSkill: () => chatState.getState().pendingSkill,
        clearPendingSkill: () => setPendingSkill(null),
        clearPendingAttachments: () => composerAttachments.clear(),
        clearComposer: () => clearHandler.current?.(),
        restoreComposer: (text, attachments) => {
          composerAttachments.restore(
            attachments as Parameters<typeof composerAttachments.restore>[0],
          );
          prefillComposer(text);
        },
        attachmentsSettled: () => composerAttachments.settled(),
        showMessages,
        dropPendingUpdates,
        reloadSummaries,
        alert,
        publishSending,
        publishQueue,
        publishStatus: setSendStatus,
        publishStreaming,
        publishProgress: turnProgressStore.publish,
        openHelp: (mode, question) => openHelpSheet({ mode, question }),
        transportUnavailable: (text, options) => {
          keptSend.current = { text, options };
          setLocalUnavailableNotice(true);
        },
        openSignIn: (body) =>
          requestSignIn({
            message: body,
            resumeSendOnSuccess: true,
            allowLocalInferenceFallback: true,
          }),
        // The end page of a preview pass exists only among the hosted web's routes.
        previewPassEnded: usesHostedWebRoutes()
          ? (reason) => navigateTo(previewEndedPath(reason))
          : undefined,
      },
      locale: () => localeRef.current,
      t: (key, params) => tRef.current(key as Parameters<typeof t>[0], params),
      now: () => Date.now(),
      timers: {
        setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
        clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
      },
      randomId,
      route: () => {
        if (chatModels.state.mode === 'local')
          return chatModels.localTarget() ? { confidential: false, engineId: null } : null;
        const engineId = chatModels.effectiveEngine() ?? engines.current[0]?.engineId ?? null;
        return { confidential: true, engineId };
      },
      models: () =>
        chatModels.state.mode === 'local'
          ? chatModels.state.models
          : (engines.current.find((e) => e.engineId === chatModels.effectiveEngine())?.models ??
            engines.current[0]?.models ??
            []),
      chosenModel: () => chatModels.effectiveModel(),
      apiBaseLabel: () => resolveApiBase(),
      gatewayHost: () => {
        try {
          return new URL(resolveApiBase()).host;
        } catch {
          return '';
        }
      },
      hasAccessToken: () => !!getStoredAccessToken(),
      needsSignIn: () => {
        const session = authRef.current;
        if (isHostedWeb()) return false;
        return !!session && !session.signedIn && !getStoredAccessToken();
      },
      stashForSignIn: writeLoginSendStash,
      refreshSession: () => refreshSessionTokens(),
      // A session the gateway refuses and that cannot be refreshed is over on this machine too.
      signOut: () => void authRef.current?.logout(),
      isEngineTrustReady: (engineId) => confidentialEngineSource().isEngineTrustReady(engineId),
      ensureEngineTrustForSend: async (engineId, options) => {
        const translate = (key: string) => tRef.current(key as Parameters<typeof t>[0]);
        const result = await confidentialEngineSource().ensureEngineTrustForSend(engineId, {
          ...options,
          models: engines.current.find((e) => e.engineId === engineId)?.models ?? [],
          t: translate,
        });
        if (!result.ok) alert(translate('alert.engineTrustFailedTitle'), result.message);
        return result;
      },
      request: code.withContentGuard(
        (input) => {
          const local = chatModels.localTarget();
          if (local)
            return code.localModelRequest(input, {
              ...local,
              accountTier: configRef.current?.accountTier,
              locale: localeRef.current,
            });
          return code.confidentialModelRequest(input, {
            engineModels: engines.current.find((e) => e.engineId === input.engineId)?.models ?? [],
            accountTier: configRef.current?.accountTier,
            cryptoUnavailableText: tRef.current('chat.error.cryptoBridgeUnavailable'),
          });
        },
        {
          policy: () => configRef.current,
          local: () => chatModels.localTarget() !== null,
          checkingText: () => tRef.current('status.cnGuardInput'),
        },
      ),
      taskModel: (input) => completeTaskRef.current(input),
      taskModelId: () => chatModels.effectiveTaskModel(),
      decideVision,
      applyContext: async (input) => {
        const result = await code.applyTurnContext({
          messages: input.messages,
          chatId: input.chatId,
          categoryPath: await chatCategoryPath(input.chatId),
          userText: input.userText,
          skill: input.skill,
          attachments: input.attachments,
          packs: input.packs,
          decideVision,
          onStatus: (key, params) =>
            input.onStatus(tRef.current(key as Parameters<typeof t>[0], params)),
          log: (message, detail) => console.warn(message, detail),
        });
        return { messages: result.messages, cancelled: result.cancelled };
      },
      metrics: () =>
        code.usageMetrics(configRef.current, resolveApiBase(), authRef.current?.accountTier),
      idleLimitMs: code.getStreamIdleTimeoutMs,
      searchPlan: (chatId, entry, options) =>
        code.planTurnTools({
          ...turnSearchInput(chatId, entry.text),
          chatId,
          agentTeamActive: options.agentTeamActive,
          researchPrompts: code.researchPromptsFrom(configRef.current?.researchSystemPrompts),
          t: (key, params) => tRef.current(key, params),
        }),
      agentTeam: (chatId, entry) => {
        const config = configRef.current;
        if (
          !config ||
          !code.sendRunsAsTeam({
            sendChoice: entry.agentTeams,
            config,
            confidential: chatModels.state.mode === 'confidential',
          })
        )
          return null;
        const context = {
          accountTier: config.accountTier,
          cryptoUnavailableText: tRef.current('chat.error.cryptoBridgeUnavailable'),
        };
        return code.createTeamTurn({
          port: (input) =>
            code.confidentialTeamPort(input, {
              ...context,
              engineModels:
                engines.current.find((e) => e.engineId === input.engineId)?.models ?? [],
            }),
          search: entry.skipSearch
            ? null
            : code.planTurnSearch({
                ...turnSearchInput(chatId, entry.text),
                agentTeamActive: true,
              }),
          maxWorkers: code.teamWorkerBound(config),
          randomId,
          reportRun: (run) => code.reportAgentTeamRun(config, resolveApiBase(), run),
          t: (key, params) => tRef.current(key, params),
        });
      },
      afterReply: (chatId, signal) =>
        storageRef.current?.autoCategorizeAfterReply(chatId, signal) ?? Promise.resolve(),
      isGemma4Model,
      degradedCount: (chatId) => threadQuality.count(chatId),
      recordDegradedReply: (chatId) => threadQuality.recordDegradedReply(chatId),
      log: (message, detail) => console.warn(message, detail),
    };
    // A reply cut for repeating itself is reported while the configuration asks for it.
    code.installQualityIncidentReports(() =>
      code.usageMetrics(configRef.current, resolveApiBase(), authRef.current?.accountTier),
    );
    return { code, env, runner: new code.ChatTurnRunner(env) };
  };
  const buildSendPathRef = useRef(buildSendPath);
  buildSendPathRef.current = buildSendPath;
  const sendPathRef = useRef<SendPath | null>(null);
  if (!sendPathRef.current) {
    const code = sendPathCode.loaded();
    if (code) sendPathRef.current = buildSendPath(code);
  }
  // Its arrival renders nothing again: everything that calls into it reads this ref.
  const loadSendPath = useCallback(async (): Promise<SendPath> => {
    const code = await sendPathCode.load();
    if (!sendPathRef.current) {
      sendPathRef.current = buildSendPathRef.current(code);
    }
    return sendPathRef.current;
  }, []);
  // A send (or reply action) waits for the send path; when its script could not load, the
  // user is told and the next send tries again.
  const readySendPath = useCallback(async (): Promise<SendPath | null> => {
    try {
      return await loadSendPath();
    } catch (error) {
      console.warn('loading the send path failed', error);
      alert(tRef.current('alert.sendFailedTitle'), describe(error));
      return null;
    }
  }, [alert, loadSendPath]);
  useEffect(() => {
    if (sendPathRef.current) return;
    // Loaded once the first screen is drawn and the page is quiet, so its evaluation does not
    // hold the first frames; a send made sooner asks for it at once and waits for it.
    return whenPageIdle(() => {
      loadSendPath().catch((error: unknown) => console.warn('loading the send path failed', error));
    });
  }, [loadSendPath]);

  const refreshConfidentialEngines = useCallback(() => {
    void confidentialEngineSource()
      .listEngines()
      .then((list) => {
        engines.current = list;
        chatModels.setEngines(list);
      })
      .catch((error: unknown) => {
        // The list refreshes a refused token once; a session still refused then is over.
        if (isSessionRefusal(error) && authRef.current?.signedIn) {
          engines.current = [];
          void chatModels.sessionRefused('refreshConfidentialEngines auth cleared');
          return;
        }
        console.warn('engine list failed', error);
      });
    void fetchHostedModelCatalog(resolveApiBase()).then((catalog) =>
      chatModels.setHostedCatalog(catalog),
    );
  }, [chatModels]);

  // Folder filing (Auto-organize, after a reply, refine) asks the chat's engine (else the first).
  const registerTaskModel = storage?.registerTaskModel;
  useEffect(() => {
    if (!registerTaskModel) return;
    const taskEngine = () => chosenOrFirstEngine(engines.current, chatModels.effectiveEngine());
    registerTaskModel({
      checkApiConfig: () => chatModels.checkTaskApiConfig(resolveApiBase()),
      hasModel: () =>
        chatModels.localTarget() !== null
          ? chatModels.effectiveTaskModel() !== null
          : (taskEngine()?.models.length ?? 0) > 0,
      complete: async (prompt, conversationId, signal) => {
        const model = chatModels.effectiveTaskModel();
        if (!model) throw new Error('no task model');
        const request = {
          model,
          conversationId,
          user: prompt,
          timeoutMs: FOLDER_TASK_TIMEOUT_MS,
          signal,
        };
        if (chatModels.localTarget() !== null) return completeTaskRef.current(request);
        const engine = taskEngine();
        if (!engine) throw new Error('no engine');
        // The chat's text goes to the engine only once its trust is verified, as for a send.
        const source = confidentialEngineSource();
        if (!source.isEngineTrustReady(engine.engineId)) {
          const trust = await source.ensureEngineTrustForSend(engine.engineId, {
            onRetryStatus: () => undefined,
            models: engine.models,
            t: (key: string) => tRef.current(key as Parameters<typeof t>[0]),
          });
          if (!trust.ok) throw new Error(trust.message);
        }
        return completeTaskRef.current(request);
      },
    });
    return () => registerTaskModel(null);
  }, [registerTaskModel, chatModels]);

  const confidentialRoute = useCallback(
    (): ConfidentialRouteEnvironment => ({
      source: confidentialEngineSource(),
      cryptoPort: getKivCryptoPort,
      apiBase: resolveApiBase(),
      kid: envelopeKid(),
      t: (key) => tRef.current(key as Parameters<typeof t>[0]),
    }),
    [],
  );
  const confidentialModeOn = isHostedWeb() || confidentialModeEnabled;
  const bootstrapHostedConfidentialSession = useCallback(
    (onRetryStatus: (status: string) => void) =>
      bootstrapConfidentialRoute(
        {
          ...confidentialRoute(),
          confidentialModeOn,
          chosenEngineId: chatModels.effectiveEngine(),
          chooseEngine: (engine, list) => {
            // Without a chosen model the turn sends to the first engine of the list.
            engines.current = [engine, ...list.filter((e) => e !== engine)];
            chatModels.setEngines(engines.current);
            selectConfidentialEngine(engine.engineId);
          },
        },
        onRetryStatus,
      ),
    [confidentialRoute, confidentialModeOn, chatModels],
  );
  useEffect(() => () => setTaskModelConfidentialDeps(null), []);

  const signedIn = auth?.signedIn ?? false;
  useEffect(() => {
    if (signedIn || !auth) refreshConfidentialEngines();
  }, [signedIn, auth, refreshConfidentialEngines]);

  // The team quota is read when teams are offered and the user is signed in.
  const teamsOffered = config?.agentTeamsEnabled === true;
  useEffect(() => {
    if (!teamsOffered || !signedIn) return;
    void import('@/agents/agentTeamSession')
      .then((m) => m.agentTeamSession.refreshQuota())
      .catch(() => undefined);
  }, [teamsOffered, signedIn]);

  // Sends reach the turn runner in the order they were made, also when they wait for the send
  // path's script or for the engine list.
  const sendsHandedOver = useRef<Promise<void>>(Promise.resolve());
  const sendUserMessage = useCallback(
    async (text: string, options?: SendOptions) => {
      const pathReady = readySendPath();
      const previous = sendsHandedOver.current;
      let handOver!: () => void;
      sendsHandedOver.current = new Promise<void>((resolve) => (handOver = resolve));
      let sent: Promise<boolean> = Promise.resolve(false);
      try {
        await previous;
        if (engines.current.length === 0) {
          try {
            engines.current = await confidentialEngineSource().listEngines();
            chatModels.setEngines(engines.current);
          } catch (error) {
            console.warn('engine list failed', error);
          }
        }
        const path = await pathReady;
        if (path) sent = path.runner.sendUserMessage(text, options);
      } finally {
        handOver();
      }
      return sent;
    },
    [readySendPath, chatModels],
  );

  // ---- Model tasks outside a turn (help answers) ----------------------------------------
  const resolveInferenceTransportForOperation = useCallback((): InferenceTransport => {
    if (chatModels.state.mode !== 'local')
      return { ok: true, transport: 'hosted', baseUrl: resolveApiBase() };
    // Local mode: the chosen local server, or no usable route when none answers.
    const local = chatModels.localTarget();
    return local
      ? { ok: true, transport: 'local', baseUrl: local.baseUrl, provider: local.provider }
      : { ok: false, transport: 'local', baseUrl: '' };
  }, [chatModels]);
  const prepareHostedTaskModel = useCallback(async () => {
    try {
      if (engines.current.length === 0)
        engines.current = await confidentialEngineSource().listEngines();
      return await prepareConfidentialTaskModel(
        confidentialRoute(),
        engines.current,
        chatModels.effectiveEngine(),
      );
    } catch (error) {
      console.warn('preparing the task model failed', error);
      return false;
    }
  }, [confidentialRoute, chatModels]);

  // ---- Selection and drafts -------------------------------------------------------------
  const loadSearchSettings = useCallback(
    async (id: string) => {
      const draft = drafts.current.get(id);
      if (draft) {
        putSearchSwitches({
          threadSearchExperience: draft.searchExperience,
          threadSearchEnabled: draft.searchEnabled,
        });
        return;
      }
      const current = storeRef.current;
      if (!current) return;
      const [stored, enabled] = await Promise.all([
        current.getChatSearchExperience(id).catch(() => null),
        current.getChatSearchEnabled(id).catch(() => true),
      ]);
      if (chatState.getState().activeId !== id) return;
      let value: SearchExperience = stored === 'research' ? 'research' : 'expert';
      if (value === 'research' && configRef.current && !researchSearchAllowed(configRef.current)) {
        alert(tRef.current('search.researchDowngradedTitle'));
        await current.setChatSearchExperience(id, 'expert').catch(() => undefined);
        value = 'expert';
      }
      putSearchSwitches({ threadSearchExperience: value, threadSearchEnabled: enabled });
    },
    [alert, chatState, putSearchSwitches],
  );

  const selectChat = useCallback(
    (id: string) => {
      const previous = chatState.getState().activeId;
      if (previous && previous !== id && drafts.current.has(previous))
        drafts.current.delete(previous);
      setActive(id);
      putNewChatTargetCategoryPath(null);
      dropPendingUpdates();
      const seq = ++loadSeq.current;
      void loadSearchSettings(id);
      if (drafts.current.has(id)) {
        transcript.current.set([]);
        focusComposer();
        return;
      }
      const kept = sendPathRef.current?.runner.keptMessages(id);
      if (kept) {
        transcript.current.set(kept);
        focusComposer();
        return;
      }
      const current = storeRef.current;
      if (!current) return;
      void (async () => {
        try {
          if (sendPathRef.current?.runner.streaming.chatId !== id) {
            const { repairInterruptedReplies } = await import('./turn/replyRepair');
            await repairInterruptedReplies(current, id, localeRef.current);
          }
          const loaded = await current.getMessages(id);
          if (loadSeq.current !== seq || chatState.getState().activeId !== id) return;
          transcript.current.set(sendPathRef.current?.runner.keptMessages(id) ?? loaded);
        } catch (error) {
          console.warn('loading the chat failed', error);
        }
        focusComposer();
      })();
    },
    [
      chatState,
      dropPendingUpdates,
      focusComposer,
      loadSearchSettings,
      putNewChatTargetCategoryPath,
      setActive,
    ],
  );

  // The sidebar selects through the page's chat storage: follow its choice.
  const sharedActive = storage?.activeChatId ?? null;
  useEffect(() => {
    if (!storageRef.current || sharedActive === chatState.getState().activeId) return;
    if (sharedActive === null) {
      const mine = chatState.getState().activeId;
      if (mine && !drafts.current.has(mine) && !creating.current.has(mine)) {
        putActiveId(null);
        transcript.current.set([]);
      }
      return;
    }
    selectChat(sharedActive);
  }, [sharedActive, selectChat, chatState, putActiveId]);

  const reloadActiveTranscript = useCallback(() => {
    const id = chatState.getState().activeId;
    if (id) selectChat(id);
  }, [chatState, selectChat]);

  const createChat = useCallback(() => {
    const active = chatState.getState().activeId;
    if (active && drafts.current.has(active) && transcript.current.get().length === 0) {
      focusComposer();
      return;
    }
    if (active && drafts.current.has(active)) drafts.current.delete(active);
    const id = randomId();
    const { threadSearchExperience, threadSearchEnabled } = chatState.getState();
    drafts.current.set(id, {
      searchExperience: threadSearchExperience,
      searchEnabled: threadSearchEnabled,
    });
    setActive(id);
    transcript.current.set([]);
    focusComposer();
  }, [chatState, focusComposer, setActive]);

  const startNewChatInFolder = useCallback(
    (path: string[]) => {
      const normalized = normalizeCategoryPath(path);
      if (normalized.length === 0) return;
      putNewChatTargetCategoryPath(normalized);
      const active = chatState.getState().activeId;
      if (active && drafts.current.has(active)) drafts.current.delete(active);
      openDraft();
      focusComposer();
    },
    [chatState, focusComposer, openDraft, putNewChatTargetCategoryPath],
  );

  const toggleNewChatTargetCategoryPath = useCallback(
    (path: string[]) => {
      const normalized = normalizeCategoryPath(path);
      const current = chatState.getState().newChatTargetCategoryPath;
      putNewChatTargetCategoryPath(
        current && current.join('\u0000') === normalized.join('\u0000') ? null : normalized,
      );
    },
    [chatState, putNewChatTargetCategoryPath],
  );

  const deselectIf = useCallback(
    (ids: Set<string>) => {
      const active = chatState.getState().activeId;
      if (active && ids.has(active)) {
        setActive(null);
        transcript.current.set([]);
      }
    },
    [chatState, setActive],
  );

  const removeChat = useCallback(
    async (id: string) => {
      if (drafts.current.has(id)) {
        drafts.current.delete(id);
        deselectIf(new Set([id]));
        return true;
      }
      const current = storeRef.current;
      if (!current) return false;
      try {
        await current.deleteChat(id);
      } catch (error) {
        alert(tRef.current('alert.couldNotDeleteChatTitle'), describe(error));
        return false;
      }
      await reloadSummaries().catch((error: unknown) =>
        console.warn('chat list reload failed', error),
      );
      deselectIf(new Set([id]));
      return true;
    },
    [alert, deselectIf, reloadSummaries],
  );

  const removeChats = useCallback(
    async (ids: string[]) => {
      const unique = [...new Set(ids.map((id) => id.trim()).filter((id) => id !== ''))];
      const removed = new Set<string>();
      let failed = 0;
      let lastError = '';
      for (const id of unique) {
        if (drafts.current.has(id)) {
          drafts.current.delete(id);
          removed.add(id);
          continue;
        }
        try {
          await storeRef.current?.deleteChat(id);
          removed.add(id);
        } catch (error) {
          failed += 1;
          lastError = describe(error);
          console.warn('deleting a chat failed', id, error);
        }
      }
      if (removed.size > 0) {
        await reloadSummaries().catch(() => undefined);
        deselectIf(removed);
      }
      if (failed > 0) {
        if (removed.size === 0) alert(tRef.current('alert.couldNotDeleteChatTitle'), lastError);
        else
          alert(
            tRef.current('alert.couldNotDeleteChatTitle'),
            tRef.current('folder.deletePartialFailure', { failed, total: unique.length }),
          );
      }
      return { deleted: removed.size, failed };
    },
    [alert, deselectIf, reloadSummaries],
  );

  const renameChat = useCallback(
    async (id: string, title: string) => {
      const trimmed = title.trim();
      if (trimmed === '') {
        alert(tRef.current('alert.invalidTitleTitle'), tRef.current('alert.invalidTitleBody'));
        return false;
      }
      if ([...trimmed].length > TITLE_MAX) {
        alert(
          tRef.current('alert.titleTooLongTitle'),
          tRef.current('alert.titleTooLongBody', { max: TITLE_MAX }),
        );
        return false;
      }
      try {
        await storeRef.current?.touchChatMeta(id, trimmed);
      } catch (error) {
        alert(tRef.current('alert.couldNotRenameTitle'), describe(error));
        return false;
      }
      await reloadSummaries().catch(() => undefined);
      return true;
    },
    [alert, reloadSummaries],
  );

  const getChatMessages = useCallback(async (id: string) => {
    if (drafts.current.has(id)) return [];
    return (await storeRef.current?.getMessages(id)) ?? [];
  }, []);

  const setThreadSearchExperience = useCallback(
    (value: SearchExperience) => {
      if (value === 'research' && configRef.current && !researchSearchAllowed(configRef.current)) {
        alert(tRef.current('search.researchUnavailableTitle'));
        return;
      }
      putSearchSwitches({ threadSearchExperience: value });
      const id = chatState.getState().activeId;
      if (!id) return;
      const draft = drafts.current.get(id);
      if (draft) draft.searchExperience = value;
      else void storeRef.current?.setChatSearchExperience(id, value).catch(() => undefined);
    },
    [alert, chatState, putSearchSwitches],
  );

  const setThreadSearchEnabled = useCallback(
    (enabled: boolean) => {
      putSearchSwitches({ threadSearchEnabled: enabled });
      const id = chatState.getState().activeId;
      if (!id) return;
      const draft = drafts.current.get(id);
      if (draft) draft.searchEnabled = enabled;
      else void storeRef.current?.setChatSearchEnabled(id, enabled).catch(() => undefined);
    },
    [chatState, putSearchSwitches],
  );

  const chooseDesktopChatFolder = useCallback(async () => {
    const wasReady = gate === 'ready' ? dataPath : null;
    const confirmMigrate = (to: string) =>
      Promise.resolve(window.confirm(tRef.current('settings.foldersMigrateConfirm', { path: to })));
    const chosen = await pickAndSetDesktopChatRoot(wasReady, confirmMigrate);
    if (!chosen) return false;
    setDataPath(chosen);
    setGate('ready');
    if (wasReady) {
      setActive(null);
      transcript.current.set([]);
    }
    refreshSessions();
    return true;
  }, [dataPath, gate, refreshSessions, setActive]);

  // ---- Reply actions --------------------------------------------------------------------
  const actionContext = useCallback(
    (runner: ChatTurnRunner): ReplyActionContext => ({
      get store() {
        const current = storeRef.current;
        if (!current) throw new Error('chat store is not ready');
        return current;
      },
      activeChatId: () => chatState.getState().activeId,
      isSending: () => runner.isSending,
      streamingChatId: () => runner.streaming.chatId,
      shownMessages: () => transcript.current.get(),
      setShownMessages: (chatId, next) => {
        if (chatState.getState().activeId === chatId) transcript.current.set(next);
      },
      reloadSummaries,
      refresh: async (chatId) => {
        const loaded = (await storeRef.current?.getMessages(chatId)) ?? [];
        if (chatState.getState().activeId === chatId) transcript.current.set(loaded);
      },
      sendUserMessage,
      continuePrompt: () => runner.continuePrompt(),
      now: () => Date.now(),
      t: (key) => tRef.current(key as Parameters<typeof t>[0]),
      alert,
    }),
    [alert, chatState, reloadSummaries, sendUserMessage],
  );
  // A reply action (regenerate, continue, remove) runs once the send path is there.
  const replyAction = useCallback(
    async (act: (code: SendPathCode, context: ReplyActionContext) => Promise<unknown>) => {
      const path = await readySendPath();
      if (path) await act(path.code, actionContext(path.runner));
    },
    [actionContext, readySendPath],
  );

  // ---- Settings hooks kept from the frame -----------------------------------------------
  const registerOpenSettingsHandler = useCallback((next: OpenSettingsHandler | null) => {
    handler.current = next;
  }, []);
  const openSettingsFocus = useCallback((focus?: SettingsFocus) => handler.current?.(focus), []);
  const setConfidentialModeEnabled = useCallback(
    (enabled: boolean) => {
      if (isHostedWeb()) return;
      // Without a local model server the local route cannot answer: confidential stays on.
      if (!enabled && !chatModels.state.localAvailable) return;
      storeChatMode(enabled ? 'confidential' : 'local');
      setConfidentialMode(enabled);
    },
    [chatModels],
  );

  // ---- Models and the local route -------------------------------------------------------
  const chatMode = isHostedWeb() || confidentialModeEnabled ? 'confidential' : 'local';
  useEffect(() => chatModels.setMode(chatMode), [chatModels, chatMode]);
  const refreshLocalInferenceAvailability = useCallback(
    () => chatModels.refreshLocalEndpoints(),
    [chatModels],
  );
  useEffect(() => {
    if (isHostedWeb()) return;
    void refreshLocalInferenceAvailability();
  }, [refreshLocalInferenceAvailability]);
  const refreshChatModels = useCallback(() => {
    if (chatModels.state.mode === 'confidential') refreshConfidentialEngines();
    void chatModels.refreshChatModels();
  }, [chatModels, refreshConfidentialEngines]);
  useEffect(() => {
    // A new gateway configuration may name other guard, task or embedding models.
    if (config) void chatModels.refreshChatModels();
  }, [chatModels, config]);
  // A sign-in, a sign-out or another account tier may change what the gateway offers.
  const accountTier = auth?.accountTier;
  useEffect(() => {
    void chatModels.refreshChatModels();
  }, [chatModels, signedIn, accountTier]);
  const chatModelsView = useMemo(
    () => ({
      mode: modelsState.mode,
      options: chatModels.options(),
      chosenValue: chatModels.chosenValue(),
      chosenModel: chatModels.effectiveModel(),
      provider: modelsState.modelProvider,
      catalog: modelsState.modelCatalog,
      loading: modelsState.loading,
      error: modelsState.error,
      select: (value: string) => {
        const option = chatModels.options().find((o) => o.value === value);
        if (option) chatModels.selectChatModel(option);
      },
      taskOptions: chatModels.taskOptions(),
      taskChosenValue: chatModels.taskChosenValue(),
      taskModel: chatModels.effectiveTaskModel(),
      selectTask: (value: string) => chatModels.selectTaskModel(value),
    }),
    // The snapshot is the one input of every derived list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [chatModels, modelsState, config],
  );

  const suggestSaferWordingForGuard = useCallback(
    async (input: { blockedUserText: string; categories: string[] }) => {
      const text = input.blockedUserText.trim();
      if (text === '') return false;
      const translate = (key: string) => tRef.current(key as Parameters<typeof t>[0]);
      const model = chatModels.effectiveTaskModel();
      if (!model) {
        setSendStatus(translate('status.suggestSaferNoTaskModel'));
        return false;
      }
      const local = chatModels.localTarget();
      if (chatModels.state.mode === 'local' && !local) {
        alert(
          translate('localInference.unavailable.title'),
          translate('localInference.unavailable.body'),
        );
        return false;
      }
      const path = await readySendPath();
      if (!path) return false;
      const { code } = path;
      setSendStatus(translate('status.suggestSaferWording'));
      try {
        const suggestion = await code.suggestSaferWording({
          policy: configRef.current,
          taskModel: model,
          userText: text,
          categories: input.categories,
          completeTask: ({ system, user, signal }) =>
            completeTaskRef.current({
              model,
              conversationId: `task-rewrite:${randomId()}`,
              system,
              user,
              timeoutMs: 45_000,
              signal,
            }),
        });
        setSendStatus(null);
        prefillComposer(suggestion);
        return true;
      } catch (error) {
        setSendStatus(code.rewordingStatusLine(code.rewordingFailureText(error, translate)));
        return false;
      }
    },
    [alert, chatModels, prefillComposer, readySendPath, setSendStatus],
  );

  // ---- Composer notices: setup guidance, thread quality, local route unavailable ---------
  const setupGuidance = useHostedSetupGuidance({
    localRoute: modelsState.mode === 'local',
    confidentialModeOn: chatMode === 'confidential',
    needsSignIn: !isHostedWeb() && !!auth && !auth.signedIn && !getStoredAccessToken(),
    chosenModel: chatModelsView.chosenModel,
  });
  const showLocalUnavailableAlert = useCallback(
    () =>
      alert(
        tRef.current('localInference.unavailable.title'),
        tRef.current('localInference.unavailable.body'),
      ),
    [alert],
  );
  const collapseCount = isGemma4Model(chatModelsView.chosenModel ?? '')
    ? threadQuality.count(shown.activeId)
    : 0;
  const collapseDismissed = threadQuality.isDismissed(shown.activeId);
  const localAvailable = !isHostedWeb() && modelsState.localAvailable;
  const firstLocalEndpoint = modelsState.localEndpoints[0]?.endpointId ?? null;
  const localInferenceAvailability = useMemo<LocalInferenceAvailability>(
    () => ({
      available: localAvailable,
      baseUrl: modelsState.localBaseUrl,
      source:
        firstLocalEndpoint === 'configured'
          ? 'configured'
          : modelsState.localAvailable
            ? 'discovered'
            : 'none',
      endpointId: modelsState.chosenLocalEndpointId ?? firstLocalEndpoint,
    }),
    [
      localAvailable,
      modelsState.localBaseUrl,
      modelsState.localAvailable,
      modelsState.chosenLocalEndpointId,
      firstLocalEndpoint,
    ],
  );
  useMirrorIntoChatState(chatState, {
    isDesktop: desktop,
    isNativeMobile: isNativeMobile(),
    chatStorage: store,
    desktopStorageGate: gate,
    desktopChatDataPath: dataPath,
    chatModels: chatModelsView,
    confidentialModeEnabled: isHostedWeb() ? true : confidentialModeEnabled,
    localInferenceAvailable: localAvailable,
    localInferenceAvailability,
    chatApiError: modelsState.error,
    remoteAppConfig: config,
    arbelloEnabled: config?.arbelloEnabled ?? false,
    agentTeamsAutoSuggestEnabled,
    authAccountTier: auth?.accountTier ?? null,
    hostedSetupGuidance: setupGuidance.guidance,
    activeThreadCollapseCount: collapseCount,
    threadQualityBannerDismissed: collapseDismissed,
  });
  const threadQualityActions = useMemo(
    () => ({
      regenerateLastRepetitionAssistant: () => {
        if (!chatState.getState().activeId || sendPathRef.current?.runner.isSending) return;
        void replyAction(async (code, context) => {
          const reply = code.lastRepetitionReply(transcript.current.get());
          if (reply) await code.regenerateAssistantMessage(context, reply.id);
        });
      },
      summarizeAndContinueThread: () =>
        void readySendPath().then((path) => {
          if (!path) return;
          const { env, runner } = path;
          return path.code.summarizeAndContinueThread({
            activeChatId: () => chatState.getState().activeId,
            isSending: () => runner.isSending,
            degradedCount: (chatId) => threadQuality.count(chatId),
            chatModel: () => chatModels.effectiveModel() ?? env.models()[0] ?? null,
            isGemma4Model,
            transportAvailable: () => env.route() !== null,
            showLocalInferenceUnavailable: showLocalUnavailableAlert,
            messages: async (chatId) => (await storeRef.current?.getMessages(chatId)) ?? [],
            chatTitle: (chatId) =>
              (storageRef.current?.summaries ?? chatState.getState().summaries).find(
                (s) => s.id === chatId,
              )?.title ?? null,
            taskModel: (input) =>
              env.taskModel ? env.taskModel(input) : Promise.reject(new Error('no task model')),
            publishStatus: setSendStatus,
            createStoredChat: async () => {
              openDraft();
              return runner.ensureStoredChat();
            },
            renameChat: async (chatId, title) => {
              // A title over the limit leaves the chat's own title.
              if ([...title].length > TITLE_MAX) return false;
              await storeRef.current?.touchChatMeta(chatId, title);
              await reloadSummaries().catch(() => undefined);
              return true;
            },
            resetDegradedCount: (chatId) => threadQuality.reset(chatId),
            sendUserMessage,
            t: (key) => tRef.current(key as Parameters<typeof t>[0]),
            alert,
          });
        }),
    }),
    [
      alert,
      chatModels,
      chatState,
      openDraft,
      readySendPath,
      reloadSummaries,
      replyAction,
      sendUserMessage,
      setSendStatus,
      showLocalUnavailableAlert,
      threadQuality,
    ],
  );
  const resumeInterruptedSendWithConfidential = useCallback(() => {
    const kept = keptSend.current;
    keptSend.current = null;
    setLocalUnavailableNotice(false);
    setConfidentialModeEnabled(true);
    chatModels.setMode('confidential');
    if (kept) void sendUserMessage(kept.text, kept.options);
  }, [chatModels, sendUserMessage, setConfidentialModeEnabled, setLocalUnavailableNotice]);

  // The send a sign-in interrupted: sent again after sign-in (a stashed reply is regenerated),
  // sent with local inference, or put back into the composer when the dialog is closed.
  const resumeStashedSend = useCallback(
    (local: boolean) => {
      const stash = takeLoginSendStash();
      if (!stash) return;
      if (local) {
        setConfidentialModeEnabled(false);
        chatModels.setMode('local');
      }
      const storedChat = stash.chatId && !stash.isDraft ? stash.chatId : null;
      if (storedChat && chatState.getState().activeId !== storedChat) selectChat(storedChat);
      const replyId = stash.assistantMessageId;
      if (storedChat && replyId) {
        void replyAction((code, context) => code.regenerateAssistantMessage(context, replyId));
        return;
      }
      const draftStillOpen = stash.chatId !== null && drafts.current.has(stash.chatId);
      void sendUserMessage(stash.text, {
        attachments: stash.pendingAttachments,
        skill: stash.pendingSkill,
        skipAddUser: stash.skipAddUser,
        ...(storedChat ? { targetChatId: storedChat } : {}),
        ...(draftStillOpen && stash.chatId ? { targetChatId: stash.chatId } : {}),
      });
    },
    [chatModels, chatState, replyAction, selectChat, sendUserMessage, setConfidentialModeEnabled],
  );
  const resumeInterruptedSendAfterLogin = useCallback(
    () => resumeStashedSend(false),
    [resumeStashedSend],
  );
  const resumeInterruptedSendWithLocalInference = useCallback(
    () => resumeStashedSend(true),
    [resumeStashedSend],
  );
  const restoreInterruptedSend = useCallback(() => {
    const stash = takeLoginSendStash();
    // A reply that failed for the lapsed session keeps its message in the chat: nothing to put back.
    if (!stash || stash.skipAddUser) return;
    composerAttachments.restore(
      stash.pendingAttachments as Parameters<typeof composerAttachments.restore>[0],
    );
    if (stash.pendingSkill) setPendingSkill(stash.pendingSkill);
    prefillComposer(stash.text);
  }, [prefillComposer, setPendingSkill]);

  const value = useMemo<ChatContextValue>(
    () => ({
      isDesktop: desktop,
      isNativeMobile: isNativeMobile(),
      refreshSessions,
      reloadActiveTranscript,
      skillsSheetOpen: shown.skillsSheetOpen,
      setSkillsSheetOpen,
      arbelloEnabled: config?.arbelloEnabled ?? false,
      registerOpenSettingsHandler,
      openSettingsFocus,
      confidentialModeEnabled: isHostedWeb() ? true : confidentialModeEnabled,
      setConfidentialModeEnabled,
      localInferenceAvailable: localAvailable,
      localInferenceAvailability,
      refreshConfidentialEngines,
      openConfidentialSettings: () => openSettingsFocus({ category: 'inference', sub: 'hosted' }),

      refreshLocalInferenceAvailability,
      refreshChatModels,
      chatApiError: modelsState.error,
      chatModels: chatModelsView,
      suggestSaferWordingForGuard,
      confidentialCryptoReady: desktop,
      bootstrapHostedConfidentialSession,
      mobileChatDataPath: storage?.mobileChatDataPath ?? null,
      chooseMobileChatFolder: () => Promise.resolve(false),
      openHelpSheet,
      helpSheet: shown.helpSheet,
      setHelpSheetOpen,
      resolveInferenceTransportForOperation,
      prepareHostedTaskModel,
      agentTeamsAutoSuggestEnabled,
      setAgentTeamsAutoSuggestEnabled,

      chatStorage: store,
      webHistoryTtlDays: ttlDays,
      desktopStorageGate: gate,
      desktopChatDataPath: dataPath,
      chooseDesktopChatFolder: storage ? storage.chooseDesktopChatFolder : chooseDesktopChatFolder,
      summaries: storage ? (storage.summaries ?? []) : shown.summaries,
      activeId: shown.activeId,
      transcript: transcript.current,
      selectChat,
      createChat,
      removeChat,
      removeChats,
      renameChat,
      getChatMessages,
      isDraftChat: (id) => drafts.current.has(id),
      newChatTargetCategoryPath: shown.newChatTargetCategoryPath,
      toggleNewChatTargetCategoryPath,
      startNewChatInFolder,
      threadSearchExperience: shown.threadSearchExperience,
      setThreadSearchExperience,
      threadSearchEnabled: shown.threadSearchEnabled,
      setThreadSearchEnabled,
      remoteAppConfig: config,
      authAccountTier: auth?.accountTier ?? null,

      isSending: shown.isSending,
      streamingChatId: shown.streamingChatId,
      streamingAssistantMessageId: shown.streamingAssistantMessageId,
      sendStatus: shown.sendStatus,
      queuedUserMessages: shown.queuedUserMessages,
      queuedUserMessageCount: shown.queuedUserMessages.length,
      // Before the send path is there nothing is queued and nothing runs.
      updateQueuedUserMessage: (id, text) =>
        sendPathRef.current?.runner.updateQueuedUserMessage(id, text),
      removeQueuedUserMessage: (id) => sendPathRef.current?.runner.removeQueuedUserMessage(id),
      moveQueuedUserMessage: (id, direction) =>
        sendPathRef.current?.runner.moveQueuedUserMessage(id, direction),
      sendUserMessage,
      stopGeneration: () => sendPathRef.current?.runner.stopGeneration(),
      regenerateAssistantMessage: (id) =>
        void replyAction((code, context) => code.regenerateAssistantMessage(context, id)),
      continueAssistantMessage: (id) =>
        void replyAction((code, context) => code.continueAssistantMessage(context, id)),
      removeAssistantMessage: (chatId, id) =>
        void replyAction((code, context) => code.removeAssistantMessage(context, chatId, id)),
      removeConversationRound: (chatId, id) =>
        void replyAction((code, context) => code.removeConversationRound(context, chatId, id)),
      alerts: shown.alerts,
      dismissAlert,
      showAlert: alert,

      registerComposerFocusHandler: (next) => {
        focusHandler.current = next;
      },
      registerComposerPrefillHandler: (next) => {
        prefillHandler.current = next;
        if (next && keptPrefill.current) {
          next(keptPrefill.current);
          keptPrefill.current = null;
        }
      },
      registerComposerClearHandler: (next) => {
        clearHandler.current = next;
      },
      registerTranscriptPinHandler,
      pinTranscriptToBottom,
      prefillComposer,
      pendingSkill: shown.pendingSkill,
      setPendingSkill,
      clearPendingSkill: () => setPendingSkill(null),
      pendingAttachments,
      removePendingAttachment: (fileId) => composerAttachments.remove(fileId),
      clearPendingAttachments: () => composerAttachments.clear(),
      ensureStoredChat: async () => (await readySendPath())?.runner.ensureStoredChat() ?? null,
      hostedSetupGuidance: setupGuidance.guidance,
      dismissHostedSetupGuidance: setupGuidance.dismiss,
      activeThreadCollapseCount: collapseCount,
      threadQualityBannerDismissed: collapseDismissed,
      dismissThreadQualityBanner: () => {
        const active = chatState.getState().activeId;
        if (active) threadQuality.dismiss(active);
      },
      ...threadQualityActions,
      localInferenceUnavailableNotice: shown.localInferenceUnavailableNotice,
      dismissLocalInferenceUnavailable: () => {
        keptSend.current = null;
        setLocalUnavailableNotice(false);
      },
      resumeInterruptedSendWithConfidential,
      resumeInterruptedSendAfterLogin,
      resumeInterruptedSendWithLocalInference,
      restoreInterruptedSend,
      openSkillsSheet: () => setSkillsSheetOpen(true),
      skillsSheetSeed: shown.skillsSheetSeed,
      clearSkillsSheetSeed: () => setSkillsSheetSeed(null),
      saveChatTurnAsSkill: (userText, assistantText) => {
        const id = chatState.getState().activeId;
        const known = storage?.summaries ?? chatState.getState().summaries;
        const title = known.find((s) => s.id === id)?.title ?? null;
        void readySendPath().then((path) => {
          if (!path) return;
          setSkillsSheetSeed({
            nonce: Date.now(),
            draft: path.code.draftFromChatTurn(userText, assistantText, title),
          });
          setSkillsSheetOpen(true);
        });
      },
    }),
    [
      desktop,
      refreshSessions,
      reloadActiveTranscript,
      shown.skillsSheetOpen,
      shown.helpSheet,
      shown.summaries,
      shown.activeId,
      shown.newChatTargetCategoryPath,
      shown.threadSearchExperience,
      shown.threadSearchEnabled,
      shown.isSending,
      shown.streamingChatId,
      shown.streamingAssistantMessageId,
      shown.sendStatus,
      shown.queuedUserMessages,
      shown.alerts,
      shown.pendingSkill,
      shown.localInferenceUnavailableNotice,
      shown.skillsSheetSeed,
      setSkillsSheetOpen,
      config,
      registerOpenSettingsHandler,
      openSettingsFocus,
      confidentialModeEnabled,
      setConfidentialModeEnabled,
      localAvailable,
      localInferenceAvailability,
      refreshConfidentialEngines,
      refreshLocalInferenceAvailability,
      refreshChatModels,
      modelsState.error,
      chatModelsView,
      suggestSaferWordingForGuard,
      bootstrapHostedConfidentialSession,
      storage,
      openHelpSheet,
      setHelpSheetOpen,
      resolveInferenceTransportForOperation,
      prepareHostedTaskModel,
      agentTeamsAutoSuggestEnabled,
      setAgentTeamsAutoSuggestEnabled,
      store,
      ttlDays,
      gate,
      dataPath,
      chooseDesktopChatFolder,
      selectChat,
      createChat,
      removeChat,
      removeChats,
      renameChat,
      getChatMessages,
      toggleNewChatTargetCategoryPath,
      startNewChatInFolder,
      setThreadSearchExperience,
      setThreadSearchEnabled,
      auth?.accountTier,
      sendUserMessage,
      dismissAlert,
      alert,
      registerTranscriptPinHandler,
      pinTranscriptToBottom,
      prefillComposer,
      setPendingSkill,
      pendingAttachments,
      setupGuidance.guidance,
      setupGuidance.dismiss,
      collapseCount,
      collapseDismissed,
      threadQualityActions,
      resumeInterruptedSendWithConfidential,
      resumeInterruptedSendAfterLogin,
      resumeInterruptedSendWithLocalInference,
      restoreInterruptedSend,
      replyAction,
      readySendPath,
      chatState,
      threadQuality,
      setLocalUnavailableNotice,
      setSkillsSheetSeed,
    ],
  );
  const valueRef = useRef(value);
  valueRef.current = value;
  const [handle] = useState<ChatStateHandle>(() => ({
    store: chatState,
    actions: forwardActions(() => valueRef.current) as ChatActions,
  }));
  return (
    <ChatStateContext.Provider value={handle}>
      <ChatContext.Provider value={value}>{children}</ChatContext.Provider>
    </ChatStateContext.Provider>
  );
}
