// The chat state holder: the chat store and its storage gate, the chat list, the active chat
// and its transcript, drafts, per-chat search settings, the composer hooks, the gateway
// configuration timer, and the send pipeline (`ChatTurnRunner`) wired to all of them. The send
// pipeline's code and the operations the first screen does not run (a send's environment, reply
// actions, rename and delete, the sign-in resume: `ops/chatOperations`) are scripts of their own
// that load once the first screen is drawn and the page is idle; until they are there nothing is
// sending, streaming or queued, and an operation waits for them.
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
import type { TranslationKeyLike } from '@/locales/i18n';
import { resolveApiBase } from '@/gateway/apiBase';
import { useLocale } from '@/locales/LocaleContext';
import { isDesktopShell, isHostedWeb, isNativeMobile } from '@/shell/platform';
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
import type { TranscriptStore } from './transcriptStore';
import { setTaskModelConfidentialDeps } from './hostedTaskModelSlot';
import { useMirrorIntoChatState } from './state/mirror';
import { useChatStoreGate } from './state/useChatStoreGate';
import { useStore } from 'zustand';
import { createChatState } from './state/chatState';
import {
  ChatStateContext,
  forwardActions,
  type ChatActions,
  type ChatStateHandle,
} from './state/ChatStateContext';
import type { PendingAttachment } from './turn/chatTurnRunner';
import {
  chosenOrFirstEngine,
  confidentialEngineSource,
  type ConfidentialEngine,
} from './turn/confidentialEngine';
import { subscribeChosenEngine } from '@/trust/confidentialTrustState';
import { readTeamSuggestSetting, writeTeamSuggestSetting } from '@/agents/agentTeamSuggest';
import { DeferredChatModels, isSessionRefusal } from './models/deferredChatModels';
import { readStoredChatMode, storeChatMode } from './models/storedModelChoice';
import type { ChatNotices } from './ChatNoticesSync';
import { componentAfterFirstScreen } from '@/kit/afterFirstScreen';
import type { ThreadQualityState } from './turn/threadQualityState';
import type { ChatPorts, DraftInfo, KeptSend } from './ops/chatPorts';
import { refreshSessions as refreshSessionsOf } from './state/chatSelection';
import { chatOperationsCode } from './ops/chatOperationsOnFirstUse';
import { useSendPath } from './state/useSendPath';
import { useComposerHooks } from './state/useComposerHooks';
import { laterActions } from './state/laterActions';
import { useLocalInferencePolling } from './local/useLocalInferencePolling';

export { CONFIG_REFRESH_MS } from './state/useGatewayConfig';
export const PRUNE_DEBOUNCE_MS = 250;

/** The provider's operations the later script calls back into; each render keeps them current. */
type LiveOperations = Omit<
  ChatPorts,
  | 'state'
  | 'drafts'
  | 'creating'
  | 'transcript'
  | 'engines'
  | 'chatModels'
  | 'threadQuality'
  | 'keptSend'
  | 'loadSeq'
  | 'frame'
>;

// Its notice is one of the composer's mounted controls, which come after the first screen too.
const ChatNoticesSync = componentAfterFirstScreen(
  () => import('./ChatNoticesSync').then((m) => m.ChatNoticesSync),
  { drawsNothing: true },
);

export function ChatProvider({ children }: { children: ReactNode }) {
  const { locale, t } = useLocale();
  // What views subscribe to; the provider renders again on any change for `useChat` readers.
  const [chatState] = useState(createChatState);
  const shown = useStore(chatState);
  // What the chat's operations reach of this provider: one object for its life, whose
  // operations call the current ones (set at the end of each render).
  const live = useRef<LiveOperations | null>(null);
  const portsHolder = useRef<ChatPorts | null>(null);
  const [ports] = useState(() => (): ChatPorts => {
    portsHolder.current ??= {
      state: chatState,
      drafts: drafts.current,
      creating: creating.current,
      transcript: transcript.current,
      engines,
      chatModels,
      threadQuality,
      keptSend,
      loadSeq,
      frame,
      ...forwardActions(() => live.current as LiveOperations),
    };
    return portsHolder.current;
  });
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
  const { gate, dataPath, config, ttlDays, store, adoptDesktopRoot } = useChatStoreGate(
    storage,
    desktop,
  );
  const storeRef = useRef(store);
  storeRef.current = store;

  // ---- Alerts ---------------------------------------------------------------------------
  const { showErrorAlert: alert, dropAlert: dismissAlert } = chatState.getState();

  // ---- List, selection, drafts ----------------------------------------------------------
  // The transcript changes every streamed frame: it lives in its own store, not in this state.
  const transcript = useRef<TranscriptStore>(chatState.getState().transcript);
  const drafts = useRef(new Map<string, DraftInfo>());
  const creating = useRef(new Set<string>());
  const loadSeq = useRef(0);

  const refreshSessions = useCallback(() => refreshSessionsOf(ports()), [ports]);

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
  const { focusComposer, clearComposer, actions: composer } = useComposerHooks();
  const { prefillComposer } = composer;
  const pendingAttachments: PendingAttachment[] = useSyncExternalStore(
    composerAttachments.subscribe,
    composerAttachments.snapshot,
  );

  // ---- Send pipeline --------------------------------------------------------------------
  const frame = useRef<{ cancel(): void } | null>(null);
  const engines = useRef<ConfidentialEngine[]>([]);
  const localeRef = useRef(locale);
  localeRef.current = locale;
  const tRef = useRef(t);
  tRef.current = t;
  const configRef = useRef(config);
  configRef.current = config;
  const authRef = useRef(auth);
  authRef.current = auth;
  // The model lists' code loads after the first screen; until then the stored choices answer.
  const chatModelsRef = useRef<DeferredChatModels | null>(null);
  if (!chatModelsRef.current)
    chatModelsRef.current = new DeferredChatModels({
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
  const threadQuality = useRef<ThreadQualityState | null>(null);
  // A send refused because the local model server could not be reached waits here.
  const keptSend = useRef<KeptSend | null>(null);

  const dropPendingUpdates = useCallback(() => {
    frame.current?.cancel();
    frame.current = null;
  }, []);

  const say = useCallback(
    (titleKey: TranslationKeyLike, body: string) => alert(tRef.current(titleKey), body),
    [alert],
  );
  const { sendPath, readySendPath, operate, sendUserMessage } = useSendPath(ports, chatModels, say);
  const later = useMemo(() => laterActions(operate), [operate]);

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
    void chatModels.refreshHostedCatalog(resolveApiBase());
  }, [chatModels]);

  // Folder filing (Auto-organize, after a reply, refine) asks the chat's engine (else the first).
  // Its slot is filled once the model lists' code is there: it answers from the lists.
  const registerTaskModel = storage?.registerTaskModel;
  const modelLists = chatModels.lists;
  useEffect(() => {
    if (!registerTaskModel || !modelLists) return;
    registerTaskModel({
      checkApiConfig: () => modelLists.checkTaskApiConfig(resolveApiBase()),
      promptApiConfig: (config) => {
        alert(
          tRef.current('alert.chatApiNotConfiguredTitle'),
          tRef.current(
            config.reason === 'remote_host_not_allowed'
              ? 'settings.chatApiRemoteBlocked'
              : 'settings.chatApiInvalidUrl',
          ),
        );
        handler.current?.({
          category: 'inference',
          sub: config.route === 'local' ? 'local' : 'hosted',
        });
      },
      hasModel: () =>
        modelLists.localTarget() !== null
          ? modelLists.effectiveTaskModel() !== null
          : (chosenOrFirstEngine(engines.current, modelLists.effectiveEngine())?.models.length ??
              0) > 0,
      complete: async (prompt, conversationId, signal) => {
        const code = await chatOperationsCode.load();
        return code.completeFolderTask(ports(), prompt, conversationId, signal);
      },
    });
    return () => registerTaskModel(null);
  }, [registerTaskModel, modelLists, ports, alert]);

  const confidentialModeOn = isHostedWeb() || confidentialModeEnabled;
  const bootstrapHostedConfidentialSession = useCallback(
    async (onRetryStatus: (status: string) => void) => {
      const [code] = await Promise.all([chatOperationsCode.load(), chatModels.load()]);
      return code.bootstrapHostedConfidentialSession(ports(), confidentialModeOn, onRetryStatus);
    },
    [confidentialModeOn, ports, chatModels],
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

  // ---- Selection and drafts -------------------------------------------------------------
  const { selectChat } = later;

  // The sidebar selects through the page's chat storage: follow its choice.
  const sharedActive = storage?.activeChatId ?? null;
  useEffect(() => {
    if (!storageRef.current || sharedActive === chatState.getState().activeId) return;
    void operate(undefined, (code, on) => code.followSharedSelection(on, sharedActive));
  }, [sharedActive, chatState, operate]);

  // Messages written to a chat outside a send (scheduled results) are shown when it is open,
  // after the reply streaming into it when there is one; the composer keeps what it holds.
  const reloadTranscript = useCallback(
    (chatId: string) =>
      void operate(undefined, (code, on) => code.reloadOpenTranscript(on, chatId)),
    [operate],
  );
  const reloadActiveTranscript = useCallback(() => {
    const id = chatState.getState().activeId;
    if (id) reloadTranscript(id);
  }, [chatState, reloadTranscript]);
  const registerTranscriptReload = storage?.registerTranscriptReload;
  useEffect(() => {
    if (!registerTranscriptReload) return;
    registerTranscriptReload(reloadTranscript);
    return () => registerTranscriptReload(null);
  }, [registerTranscriptReload, reloadTranscript]);

  const getChatMessages = useCallback(async (id: string) => {
    if (drafts.current.has(id)) return [];
    return (await storeRef.current?.getMessages(id)) ?? [];
  }, []);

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
  useLocalInferencePolling(refreshLocalInferenceAvailability, !isHostedWeb());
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

  // ---- Composer notices: setup guidance, thread quality, local route unavailable ---------
  const guidanceDismiss = useRef<() => void>(() => undefined);
  const publishNotices = useCallback(
    (notices: ChatNotices, dismissGuidance: () => void) => {
      guidanceDismiss.current = dismissGuidance;
      chatState.setState(notices);
    },
    [chatState],
  );
  const localAvailable = modelsState.localAvailable;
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
  });

  live.current = {
    store: () => storeRef.current,
    storage: () => storageRef.current,
    config: () => configRef.current,
    auth: () => authRef.current,
    locale: () => localeRef.current,
    t: (key, params) => tRef.current(key, params),
    alert,
    desktopRoot: () => ({ gate, dataPath }),
    adoptDesktopRoot,
    sendPath,
    focusComposer,
    dropPendingUpdates,
    sendUserMessage,
    readySendPath,
    prefillComposer,
    clearComposer,
    setConfidentialModeEnabled,
  };
  const value = useMemo<ChatContextValue>(
    () => ({
      ...later,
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
      confidentialCryptoReady: desktop,
      bootstrapHostedConfidentialSession,
      mobileChatDataPath: storage?.mobileChatDataPath ?? null,
      chooseMobileChatFolder: () => Promise.resolve(false),
      openHelpSheet,
      helpSheet: shown.helpSheet,
      setHelpSheetOpen,
      resolveInferenceTransportForOperation,
      agentTeamsAutoSuggestEnabled,
      setAgentTeamsAutoSuggestEnabled,

      chatStorage: store,
      webHistoryTtlDays: ttlDays,
      desktopStorageGate: gate,
      desktopChatDataPath: dataPath,
      chooseDesktopChatFolder: storage
        ? storage.chooseDesktopChatFolder
        : () => operate(false, (code, on) => code.chooseDesktopChatFolder(on)),
      summaries: storage ? (storage.summaries ?? []) : shown.summaries,
      activeId: shown.activeId,
      transcript: transcript.current,
      selectChat,
      getChatMessages,
      isDraftChat: (id) => drafts.current.has(id),
      newChatTargetCategoryPath: shown.newChatTargetCategoryPath,
      threadSearchExperience: shown.threadSearchExperience,
      threadSearchEnabled: shown.threadSearchEnabled,
      remoteAppConfig: config,
      authAccountTier: auth?.accountTier ?? null,

      isSending: shown.isSending,
      streamingChatId: shown.streamingChatId,
      streamingAssistantMessageId: shown.streamingAssistantMessageId,
      sendStatus: shown.sendStatus,
      queuedUserMessages: shown.queuedUserMessages,
      queuedUserMessageCount: shown.queuedUserMessages.length,
      // Before the send path is there nothing is queued and nothing runs.
      updateQueuedUserMessage: (id, text) => sendPath()?.runner.updateQueuedUserMessage(id, text),
      removeQueuedUserMessage: (id) => sendPath()?.runner.removeQueuedUserMessage(id),
      moveQueuedUserMessage: (id, direction) =>
        sendPath()?.runner.moveQueuedUserMessage(id, direction),
      sendUserMessage,
      stopGeneration: () => sendPath()?.runner.stopGeneration(),
      alerts: shown.alerts,
      dismissAlert,
      showAlert: alert,

      ...composer,
      pendingSkill: shown.pendingSkill,
      setPendingSkill,
      clearPendingSkill: () => setPendingSkill(null),
      pendingAttachments,
      removePendingAttachment: (fileId) => composerAttachments.remove(fileId),
      clearPendingAttachments: () => composerAttachments.clear(),
      ensureStoredChat: async () => (await readySendPath())?.runner.ensureStoredChat() ?? null,
      hostedSetupGuidance: shown.hostedSetupGuidance,
      dismissHostedSetupGuidance: () => guidanceDismiss.current(),
      activeThreadCollapseCount: shown.activeThreadCollapseCount,
      threadQualityBannerDismissed: shown.threadQualityBannerDismissed,
      localInferenceUnavailableNotice: shown.localInferenceUnavailableNotice,
      dismissLocalInferenceUnavailable: () => {
        keptSend.current = null;
        setLocalUnavailableNotice(false);
      },
      openSkillsSheet: () => setSkillsSheetOpen(true),
      skillsSheetSeed: shown.skillsSheetSeed,
      clearSkillsSheetSeed: () => setSkillsSheetSeed(null),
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
      bootstrapHostedConfidentialSession,
      storage,
      openHelpSheet,
      setHelpSheetOpen,
      resolveInferenceTransportForOperation,
      agentTeamsAutoSuggestEnabled,
      setAgentTeamsAutoSuggestEnabled,
      store,
      ttlDays,
      gate,
      dataPath,
      selectChat,
      getChatMessages,
      auth?.accountTier,
      sendUserMessage,
      dismissAlert,
      alert,
      composer,
      setPendingSkill,
      pendingAttachments,
      shown.hostedSetupGuidance,
      shown.activeThreadCollapseCount,
      shown.threadQualityBannerDismissed,
      operate,
      later,
      sendPath,
      readySendPath,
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
      <ChatContext.Provider value={value}>
        <ChatNoticesSync
          localRoute={modelsState.mode === 'local'}
          confidentialModeOn={chatMode === 'confidential'}
          needsSignIn={!isHostedWeb() && !!auth && !auth.signedIn && !getStoredAccessToken()}
          chosenModel={chatModelsView.chosenModel}
          activeId={shown.activeId}
          threadQuality={threadQuality}
          publish={publishNotices}
        />
        {children}
      </ChatContext.Provider>
    </ChatStateContext.Provider>
  );
}
