// A scripted engine and a recording screen around `ChatTurnRunner` for the page tests.
import { translate } from '@/locales/i18n';
import { createMemoryChatStore, type MemoryChatStore } from '@/testing/memoryChatStore';
import type { ChatMessage } from './chatStore';
import {
  ChatTurnRunner,
  type ModelRequest,
  type PendingAttachment,
  type TurnEnvironment,
  type TurnScreen,
} from './chatTurnRunner';
import type { StreamRound as RoundAnswer } from '@/search/toolLoop';
import type { ToolCall } from '../reply/replyDisplay';
import type { SearchSettings } from '@/search/searchSettings';
import { planTurnTools } from './turnTools';
import type { TurnProgress } from './turnProgress';

/** One request's script: what the engine does, in order. */
export type EngineStep =
  | { delta: string }
  | { phase: 'encrypting' | 'reverifying_epoch' | 'sending' }
  | { toolCalls: ToolCall[] }
  | { fail: unknown }
  | { waitForAbort: true }
  | { finishReason: string }
  | { status: string; afterMs: number };

export interface TurnHarness {
  runner: ChatTurnRunner;
  store: MemoryChatStore;
  env: TurnEnvironment;
  screen: TurnScreen & {
    active: string | null;
    drafts: Set<string>;
    alerts: { title: string; body?: string }[];
    /** The failed-search notice above the composer, as the turn left it. */
    searchFailure: { title: string; body: string } | null;
    statuses: (string | null)[];
    shown: Map<string, ChatMessage[]>;
    composer: { text: string; attachments: PendingAttachment[]; unsent?: boolean } | null;
    sendingLog: boolean[];
    progress: TurnProgress[];
    /** The newest preview of each chat, as the chat list last read it. */
    listedPreviews: Map<string, string>;
  };
  requests: ModelRequest[];
  scripts: EngineStep[][];
  trust: { ok: boolean; message?: string; calls: number };
}

function abortError(): Error {
  const error = new Error('Aborted');
  error.name = 'AbortError';
  return error;
}

export function createTurnHarness(overrides: Partial<TurnEnvironment> = {}): TurnHarness {
  let clock = 1_700_000_000_000;
  const now = () => (clock += 1);
  const store = createMemoryChatStore(now);
  const scripts: EngineStep[][] = [];
  const requests: ModelRequest[] = [];
  const trust = { ok: true, message: undefined as string | undefined, calls: 0 };
  let draftCounter = 0;
  const screen: TurnHarness['screen'] = {
    active: null,
    drafts: new Set(),
    alerts: [],
    searchFailure: null,
    statuses: [],
    shown: new Map(),
    composer: null,
    sendingLog: [],
    progress: [],
    listedPreviews: new Map(),
    activeChatId: () => screen.active,
    isDraft: (id) => screen.drafts.has(id),
    openDraft: () => {
      const id = `draft-${++draftCounter}`;
      screen.drafts.add(id);
      screen.active = id;
      return id;
    },
    draftSettings: () => ({}),
    beginCreatingDraft: (id) => screen.drafts.delete(id),
    finishCreatingDraft: (draftId, storedId) => {
      if (storedId === null) screen.drafts.add(draftId);
      else if (screen.active === draftId) screen.active = storedId;
    },
    newChatTargetCategoryPath: () => null,
    pendingAttachments: () => [],
    pendingSkill: () => null,
    clearPendingSkill: () => undefined,
    clearPendingAttachments: () => undefined,
    clearComposer: () => undefined,
    restoreComposer: (text, attachments) => {
      screen.composer = { text, attachments };
    },
    returnUnsent: (text, attachments) => {
      screen.composer = { text, attachments, unsent: true };
    },
    attachmentsSettled: () => Promise.resolve(),
    showMessages: (chatId, messages) => {
      screen.shown.set(chatId, messages);
    },
    dropPendingUpdates: () => undefined,
    reloadSummaries: async () => {
      // The memory store keeps no previews: the newest message's start, as the stores write it.
      for (const summary of await store.listSummaries()) {
        const newest = (await store.getMessages(summary.id)).at(-1);
        screen.listedPreviews.set(
          summary.id,
          [...(newest?.content.trim() ?? '')].slice(0, 72).join(''),
        );
      }
    },
    alert: (title, body) => {
      screen.alerts.push({ title, body });
    },
    showSearchFailure: (failure) => {
      screen.searchFailure = failure;
    },
    publishSending: (sending) => {
      screen.sendingLog.push(sending);
    },
    publishQueue: () => undefined,
    publishStatus: (text) => {
      screen.statuses.push(text);
    },
    publishStreaming: () => undefined,
    publishProgress: (progress) => {
      screen.progress.push(progress);
    },
  };

  async function request(input: ModelRequest): Promise<RoundAnswer> {
    requests.push({ ...input, messages: input.messages.map((m) => ({ ...m })) });
    const script = scripts.shift() ?? [{ delta: 'Plain answer.' }];
    let text = '';
    let toolCalls: ToolCall[] = [];
    let finishReason: string | undefined = 'stop';
    for (const step of script) {
      await Promise.resolve();
      if (input.signal.aborted) throw abortError();
      if ('delta' in step) {
        text = step.delta;
        input.onDelta(text);
      } else if ('phase' in step) {
        input.onPhase(step.phase);
      } else if ('toolCalls' in step) {
        toolCalls = step.toolCalls;
        finishReason = 'tool_calls';
      } else if ('finishReason' in step) {
        finishReason = step.finishReason;
      } else if ('status' in step) {
        await new Promise((resolve) => setTimeout(resolve, step.afterMs));
        if (input.signal.aborted) throw abortError();
        input.onStatus(step.status);
      } else if ('fail' in step) {
        throw step.fail;
      } else {
        await new Promise<void>((_, reject) => {
          if (input.signal.aborted) reject(abortError());
          input.signal.addEventListener('abort', () => reject(abortError()), { once: true });
        });
      }
    }
    return { text, toolCalls, finishReason };
  }

  const env: TurnEnvironment = {
    store,
    screen,
    locale: () => 'en',
    t: (key, params) => translate('en', key, params),
    now,
    timers: {
      setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
      clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
    },
    randomId: () => crypto.randomUUID(),
    route: () => ({ confidential: true, engineId: 'engine-1' }),
    models: () => ['sim-chat-1@quorvel'],
    chosenModel: () => null,
    apiBaseLabel: () => 'http://127.0.0.1:1',
    gatewayHost: () => '127.0.0.1',
    hasAccessToken: () => true,
    needsSignIn: () => false,
    refreshSession: () => Promise.resolve(false),
    isEngineTrustReady: () => true,
    ensureEngineTrustForSend: async () => {
      trust.calls += 1;
      return trust.ok ? { ok: true } : { ok: false, message: trust.message ?? 'trust failed' };
    },
    request,
    idleLimitMs: () => 300_000,
    ...overrides,
  };
  const runner = new ChatTurnRunner(env);
  return { runner, store, env, screen, requests, scripts, trust };
}

export async function storedMessages(h: TurnHarness, chatId?: string): Promise<ChatMessage[]> {
  const id = chatId ?? h.screen.active;
  if (!id) return [];
  return h.store.getMessages(id);
}

/** A scripted turn whose tools come from the real planner with the given search settings. */
export function createPlannedTurnHarness(
  settings: SearchSettings,
  onPlan?: (options: { agentTeamActive: boolean }) => void,
  overrides: Partial<TurnEnvironment> = {},
): TurnHarness {
  const h: TurnHarness = createTurnHarness({
    searchPlan: (chatId, entry, options) => {
      onPlan?.(options);
      return planTurnTools({
        chatId,
        userText: entry.text,
        modelId: 'sim-chat-1@quorvel',
        chatSearchEnabled: true,
        chatSearchExperience: null,
        researchSearchAllowed: false,
        localInference: false,
        agentTeamActive: options.agentTeamActive,
        t: (key, params) => h.env.t(key, params),
        settings,
      });
    },
    ...overrides,
  });
  return h;
}
