// The environment a send runs in: the turn runner reaches the chat screen, the store, the models,
// the engine's trust, the content guard, search, agent teams and the model requests through it.
import { logFailure } from '@/diagnostics/failureLog';
import { getStoredAccessToken } from '@/auth/tokenStorage';
import { requestSignIn } from '@/auth/requestSignIn';
import { refreshSessionTokens } from '@/auth/session';
import { previewEndedPath } from '@/billing/previewPassCode';
import { resolveApiBase } from '@/gateway/apiBase';
import { researchSearchAllowed } from '@/gateway/serverConfig';
import { isHostedWeb, usesHostedWebRoutes } from '@/shell/platform';
import { navigateTo } from '@/shell/routerNavigate';
import { composerAttachments } from '@/vault/composerAttachmentStore';
import { searchFailureNotice } from '@/search/lastSearchFailure';
import { isGemma4Model } from '../models/modelFamilies';
import { visionQuestions } from '../models/visionQuestions';
import { writeLoginSendStash } from '../loginSendStash';
import { turnProgressStore } from '../progress/turnProgressStore';
import type { TaskModelRequest, TurnEnvironment } from '../turn/chatTurnRunner';
import { chosenOrFirstEngine, confidentialEngineSource } from '../turn/confidentialEngine';
import type { SendPathCode } from '../turn/sendPathOnFirstUse';
import type { VisionChoice } from '../turnContext';
import { openDraft, reloadSummaries, setActive } from '../state/chatSelection';
import { threadQualityIn } from '../turn/threadQualityState';
import type { ChatPorts, SendPath } from './chatPorts';
import { showMessages } from './streamedFrames';

export function randomId(): string {
  return crypto.randomUUID();
}

// Model tasks (titles, folder filing, rewording) go to the local server of a local chat,
// else to the chat's engine (the first listed when none is chosen).
export async function completeTask(
  ports: ChatPorts,
  code: SendPathCode,
  input: TaskModelRequest,
): Promise<string> {
  const { chatModels } = ports;
  const local = chatModels.localTarget();
  if (local) return code.localTaskModel(input, local);
  const engine = chosenOrFirstEngine(ports.engines.current, chatModels.effectiveEngine());
  if (!engine) throw new Error('no engine');
  return code.confidentialTaskModel(input, engine.engineId, {
    engineModels: engine.models,
    accountTier: ports.config()?.accountTier,
    cryptoUnavailableText: ports.t('chat.error.cryptoBridgeUnavailable'),
  });
}

// What the search plan of a send reads: the chat's switches (when it is the active one), the
// model and what the gateway allows.
function turnSearchInput(ports: ChatPorts, chatId: string, userText: string) {
  const shownNow = ports.state.getState();
  const active = shownNow.activeId === chatId ? shownNow : null;
  const config = ports.config();
  const { chatModels } = ports;
  return {
    userText,
    modelId: chatModels.effectiveModel() ?? ports.engines.current[0]?.models[0] ?? null,
    chatSearchEnabled: active?.threadSearchEnabled ?? true,
    chatSearchExperience: active?.threadSearchExperience ?? null,
    researchSearchAllowed: config ? researchSearchAllowed(config) : false,
    localInference: chatModels.state.mode === 'local',
  };
}

// The chat's folder, from the list the sidebar shows or, for a chat stored a moment ago, from
// the store.
async function chatCategoryPath(ports: ChatPorts, chatId: string): Promise<string[] | null> {
  const known = ports.storage()?.summaries ?? ports.state.getState().summaries;
  const summary =
    known.find((s) => s.id === chatId) ??
    (
      await ports
        .store()
        ?.listSummaries()
        .catch(() => [])
    )?.find((s) => s.id === chatId);
  return summary?.categoryPath ?? null;
}

function engineModels(ports: ChatPorts, engineId: string | null) {
  return ports.engines.current.find((e) => e.engineId === engineId)?.models ?? [];
}

export function buildSendPath(ports: ChatPorts, code: SendPathCode): SendPath {
  const { chatModels, state, drafts, creating, t } = ports;
  // Whether pictures go with a send (attached or linked): the model takes them, the user
  // switches to one that does, sends the text alone, or cancels.
  const decideVision = async (): Promise<VisionChoice> => {
    const decision = await code.decideImageSend({
      endpointId: chatModels.endpointKey(),
      modelId: chatModels.effectiveModel() ?? '',
      catalog: chatModels.state.modelCatalog,
      useConfidential: chatModels.state.mode === 'confidential',
      messages: {
        switchPrompt: (current, suggested) =>
          t('attach.visionSwitchConfirm', { current, suggested }),
        confidentialBlocked: t('attach.visionConfidentialConfirm'),
        noVisionModel: t('attach.visionNoModelConfirm'),
      },
      // Asked in the app's own dialog, never the browser's.
      confirmSwitch: (message) =>
        visionQuestions.ask({
          message,
          confirmLabel: t('attach.visionSwitchModel'),
          cancelLabel: t('attach.visionKeepModel'),
        }),
      confirmTextOnly: (message) =>
        visionQuestions.ask({
          message,
          confirmLabel: t('attach.visionSendTextOnly'),
          cancelLabel: t('common.cancel'),
        }),
    });
    if (decision.action === 'switch_model') {
      chatModels.selectChatModel({ model: decision.modelId });
      return 'send_with_images';
    }
    if (decision.action === 'send_text_only') return 'text_only';
    return decision.action;
  };
  const { publishSending, publishQueue, publishStatus, publishStreaming } = state.getState();
  const env: TurnEnvironment = {
    get store() {
      const current = ports.store();
      if (!current) throw new Error('chat store is not ready');
      return current;
    },
    screen: {
      activeChatId: () => state.getState().activeId,
      isDraft: (id) => drafts.has(id),
      openDraft: () => openDraft(ports),
      draftSettings: (id) => drafts.get(id) ?? {},
      beginCreatingDraft: (id) => {
        drafts.delete(id);
        creating.add(id);
      },
      finishCreatingDraft: (draftId, storedId) => {
        creating.delete(draftId);
        if (storedId === null) {
          drafts.set(draftId, { searchExperience: 'expert', searchEnabled: true });
          return;
        }
        void reloadSummaries(ports)
          .catch(() => undefined)
          .then(() => {
            const active = state.getState().activeId;
            if (active === draftId || active === storedId) setActive(ports, storedId);
          });
      },
      newChatTargetCategoryPath: () => state.getState().newChatTargetCategoryPath,
      pendingAttachments: () => composerAttachments.snapshot(),
      pendingSkill: () => state.getState().pendingSkill,
      clearPendingSkill: () => state.getState().putPendingSkill(null),
      clearPendingAttachments: () => composerAttachments.clear(),
      clearComposer: ports.clearComposer,
      restoreComposer: (text, attachments) => {
        composerAttachments.restore(
          attachments as Parameters<typeof composerAttachments.restore>[0],
        );
        ports.prefillComposer(text);
      },
      returnUnsent: (text, attachments) => {
        const kept = composerAttachments.snapshot();
        const given = attachments as typeof kept;
        composerAttachments.restore([
          ...given,
          ...kept.filter((a) => !given.some((g) => g.fileId === a.fileId)),
        ]);
        ports.prefillComposer(text, 'giveBack');
        state.getState().putUnsentDraftNotice(true);
      },
      attachmentsSettled: () => composerAttachments.settled(),
      showMessages: (chatId, next, urgent) => showMessages(ports, chatId, next, urgent),
      dropPendingUpdates: ports.dropPendingUpdates,
      reloadSummaries: () => reloadSummaries(ports),
      alert: ports.alert,
      networkAlert: (title, body) => state.getState().showErrorAlert(title, body, true),
      networkRecovered: () => state.getState().dropNetworkAlerts(),
      showSearchFailure: (failure) => searchFailureNotice.show(failure),
      publishSending,
      publishQueue,
      publishStatus,
      publishStreaming,
      publishProgress: turnProgressStore.publish,
      openHelp: (mode, question) => state.getState().requestHelpSheet({ mode, question }),
      transportUnavailable: (text, options) => {
        ports.keptSend.current = { text, options };
        state.getState().putLocalInferenceUnavailableNotice(true);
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
    locale: ports.locale,
    t,
    now: () => Date.now(),
    timers: {
      setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
      clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
    },
    randomId,
    route: () => {
      if (chatModels.state.mode === 'local')
        return chatModels.localTarget() ? { confidential: false, engineId: null } : null;
      const engineId = chatModels.effectiveEngine() ?? ports.engines.current[0]?.engineId ?? null;
      return { confidential: true, engineId };
    },
    models: () =>
      chatModels.state.mode === 'local'
        ? chatModels.state.models
        : (ports.engines.current.find((e) => e.engineId === chatModels.effectiveEngine())?.models ??
          ports.engines.current[0]?.models ??
          []),
    chosenModel: () => chatModels.effectiveModel(),
    setupGuidance: () => {
      const guidance = state.getState().setupGuidanceForSend;
      if (!guidance) return null;
      return {
        title: t(guidance.titleKey),
        body: t(guidance.bodyKey, { detail: guidance.detail ?? '' }),
      };
    },
    chatApiError: () => state.getState().chatApiError,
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
      const session = ports.auth();
      if (isHostedWeb()) return false;
      return !!session && !session.signedIn && !getStoredAccessToken();
    },
    stashForSignIn: writeLoginSendStash,
    refreshSession: () => refreshSessionTokens(),
    // A session the gateway refuses and that cannot be refreshed is over on this machine too.
    signOut: () => void ports.auth()?.logout(),
    isEngineTrustReady: (engineId) => confidentialEngineSource().isEngineTrustReady(engineId),
    ensureEngineTrustForSend: async (engineId, options) => {
      const result = await confidentialEngineSource().ensureEngineTrustForSend(engineId, {
        ...options,
        models: engineModels(ports, engineId),
        t,
      });
      // A gateway that gave no answer is a network fault, not a failed check: its alert says so
      // and goes once a confidential reply arrives again.
      if (!result.ok && result.unreachable)
        state.getState().showErrorAlert(t('alert.gatewayUnreachableTitle'), result.message, true);
      else if (!result.ok) ports.alert(t('alert.engineTrustFailedTitle'), result.message);
      return result;
    },
    request: code.withContentGuard(
      (input) => {
        const local = chatModels.localTarget();
        if (local)
          return code.localModelRequest(input, {
            ...local,
            accountTier: ports.config()?.accountTier,
            locale: ports.locale(),
          });
        return code.confidentialModelRequest(input, {
          engineModels: engineModels(ports, input.engineId),
          accountTier: ports.config()?.accountTier,
          cryptoUnavailableText: t('chat.error.cryptoBridgeUnavailable'),
          t,
        });
      },
      { policy: ports.config, local: () => chatModels.localTarget() !== null },
    ),
    checkPrompt: code.guardPromptCheck({
      policy: ports.config,
      checkingText: () => t('status.cnGuardInput'),
    }),
    taskModel: (input) => completeTask(ports, code, input),
    taskModelId: () => chatModels.effectiveTaskModel(),
    decideVision,
    applyContext: async (input) => {
      const result = await code.applyTurnContext({
        messages: input.messages,
        chatId: input.chatId,
        categoryPath: await chatCategoryPath(ports, input.chatId),
        userText: input.userText,
        skill: input.skill,
        attachments: input.attachments,
        packs: input.packs,
        decideVision,
        onStatus: (key, params) => input.onStatus(t(key, params)),
        log: (message, detail) => logFailure(message, detail),
      });
      return { messages: result.messages, cancelled: result.cancelled };
    },
    metrics: () => code.usageMetrics(ports.config(), resolveApiBase(), ports.auth()?.accountTier),
    idleLimitMs: code.getStreamIdleTimeoutMs,
    searchPlan: (chatId, entry, options) =>
      code.planTurnTools({
        ...turnSearchInput(ports, chatId, entry.text),
        chatId,
        agentTeamActive: options.agentTeamActive,
        researchPrompts: code.researchPromptsFrom(ports.config()?.researchSystemPrompts),
        t,
      }),
    agentTeam: (chatId, entry) => {
      const config = ports.config();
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
        cryptoUnavailableText: t('chat.error.cryptoBridgeUnavailable'),
      };
      return code.createTeamTurn({
        port: (input) =>
          code.confidentialTeamPort(input, {
            ...context,
            engineModels: engineModels(ports, input.engineId),
          }),
        search: entry.skipSearch
          ? null
          : code.planTurnSearch({
              ...turnSearchInput(ports, chatId, entry.text),
              agentTeamActive: true,
            }),
        maxWorkers: code.teamWorkerBound(config),
        randomId,
        reportRun: (run) => code.reportAgentTeamRun(config, resolveApiBase(), run),
        t,
      });
    },
    afterReply: (chatId, signal) =>
      ports.storage()?.autoCategorizeAfterReply(chatId, signal) ?? Promise.resolve(),
    isGemma4Model,
    degradedCount: (chatId) => threadQualityIn(ports.threadQuality).count(chatId),
    recordDegradedReply: (chatId) =>
      threadQualityIn(ports.threadQuality).recordDegradedReply(chatId),
    log: (message, detail) => logFailure(message, detail),
  };
  // A reply cut for repeating itself is reported while the configuration asks for it.
  code.installQualityIncidentReports(() =>
    code.usageMetrics(ports.config(), resolveApiBase(), ports.auth()?.accountTier),
  );
  return { code, env, runner: new code.ChatTurnRunner(env) };
}
