// The folder work that needs the task model, held by the chat storage provider: the
// Auto-organize run and its progress, filing after a reply, and the refine suggestion for the
// open chat. The chat provider lends its task-model completion through `registerTaskModel`.
import { useCallback, useMemo, useRef, useState, type MutableRefObject } from 'react';
import { firstUseModule } from '@/kit/firstUseComponent';
import type { TaskCompletion } from './autoCategorize';
import type { AutoOrganizeProgress, AutoOrganizeResult, RefinementOutcome } from './autoOrganize';
import type { ChatStore, ChatSummary } from './chatStore';
import { readRefineDismissals, setRefineDismissed } from './sidebarStorage';
import { logFailure } from '@/diagnostics/failureLog';
import { resolveApiBase } from '@/gateway/apiBase';
import type { ChatApiConfigCheck } from '@/settings/chatApiAddress';

export interface TaskModelSlot {
  complete: TaskCompletion;
  /** Whether a model is there to answer now. */
  hasModel: () => boolean;
  /** Whether the chat API the model answers through can be used (unchecked when absent). */
  checkApiConfig?: () => ChatApiConfigCheck;
  /** The configuration prompt: says why the chat API cannot be used and opens its settings. */
  promptApiConfig?: (config: UnusableApiConfig) => void;
}

export type UnusableApiConfig = Extract<ChatApiConfigCheck, { ok: false }>;

/** A run's result; a run refused for an unusable API configuration says which. */
export interface AutoOrganizeRunResult extends AutoOrganizeResult {
  unusableApiConfig?: UnusableApiConfig;
}

export interface CategoryRefineSuggestion {
  chatId: string;
  path: string[];
}

export type RefineRequestOutcome =
  | RefinementOutcome
  | { kind: 'no-model' }
  | { kind: 'unusable-api' }
  | { kind: 'failed'; message: string };

/**
 * Whether the slot's chat API can take a task now: an unusable configuration opens the
 * configuration prompt; a missing API base is only reported.
 */
function taskApiReady(model: TaskModelSlot): 'ready' | 'unusable' | 'no-base' {
  const config = model.checkApiConfig?.();
  if (config && !config.ok) {
    model.promptApiConfig?.(config);
    return 'unusable';
  }
  return resolveApiBase() ? 'ready' : 'no-base';
}

export interface FolderOrganizerValue {
  registerTaskModel: (slot: TaskModelSlot | null) => void;
  hasTaskModel: () => boolean;
  autoOrganizeProgress: AutoOrganizeProgress | null;
  runAutoOrganizeChats: (signal?: AbortSignal) => Promise<AutoOrganizeRunResult>;
  stopAutoOrganize: () => void;
  /** Files the chat when it is ready and nobody placed it; failures are logged. */
  autoCategorizeAfterReply: (chatId: string, signal?: AbortSignal) => Promise<void>;
  categoryRefineSuggestion: CategoryRefineSuggestion | null;
  categoryRefineBusy: boolean;
  suggestCategoryRefinementForActiveChat: () => Promise<RefineRequestOutcome>;
  applyCategoryRefinementSuggestion: () => Promise<void>;
  clearCategoryRefinementSuggestion: () => void;
  dismissCategoryRefineReminder: () => void;
  isRefineDismissed: (chatId: string) => boolean;
}

// The filing itself (the classifier and its prompts) loads the first time a model is asked.
const filing = firstUseModule(() => import('./autoOrganize'));

export const NO_TASK_MODEL_ERROR = 'No chat model selected';
export const NO_CHAT_API_BASE_ERROR = 'No chat API base';

export function useFolderOrganizer(input: {
  storeRef: MutableRefObject<ChatStore>;
  listNow: () => Promise<ChatSummary[]>;
  isPlacedByHand: (chatId: string) => boolean;
  activeChatId: string | null;
  moveChatToFolder: (chatId: string, path: string[] | null) => Promise<void>;
}): FolderOrganizerValue {
  const { storeRef, listNow, isPlacedByHand, activeChatId, moveChatToFolder } = input;
  const slot = useRef<TaskModelSlot | null>(null);
  const run = useRef<AbortController | null>(null);
  const [progress, setProgress] = useState<AutoOrganizeProgress | null>(null);
  const [suggestion, setSuggestion] = useState<CategoryRefineSuggestion | null>(null);
  const [busy, setBusy] = useState(false);
  const [dismissals, setDismissals] = useState(() => readRefineDismissals());

  const registerTaskModel = useCallback((next: TaskModelSlot | null) => {
    slot.current = next;
  }, []);
  const hasTaskModel = useCallback(() => slot.current?.hasModel() ?? false, []);

  const stopAutoOrganize = useCallback(() => run.current?.abort(), []);

  const runAutoOrganizeChats = useCallback(
    async (signal?: AbortSignal): Promise<AutoOrganizeRunResult> => {
      run.current?.abort();
      const model = slot.current;
      if (!model || !model.hasModel()) return { applied: 0, errors: [NO_TASK_MODEL_ERROR] };
      const config = model.checkApiConfig?.();
      if (config && !config.ok)
        return { applied: 0, errors: [config.reason], unusableApiConfig: config };
      if (!resolveApiBase()) return { applied: 0, errors: [NO_CHAT_API_BASE_ERROR] };
      const controller = new AbortController();
      run.current = controller;
      signal?.addEventListener('abort', () => controller.abort(), { once: true });
      try {
        const { runAutoOrganize } = await filing.load();
        return await runAutoOrganize({
          store: storeRef.current,
          complete: model.complete,
          signal: controller.signal,
          onProgress: (p) => {
            if (run.current === controller) setProgress(p);
          },
        });
      } finally {
        if (run.current === controller) {
          run.current = null;
          setProgress(null);
        }
        await listNow().catch(() => undefined);
      }
    },
    [listNow, storeRef],
  );

  const autoCategorizeAfterReply = useCallback(
    async (chatId: string, signal?: AbortSignal) => {
      const model = slot.current;
      if (!model || !model.hasModel()) return;
      if (taskApiReady(model) !== 'ready') return;
      try {
        const { autoCategorizeAfterReply: fileAfterReply } = await filing.load();
        const filed = await fileAfterReply({
          store: storeRef.current,
          chatId,
          complete: model.complete,
          signal,
          placedByHand: isPlacedByHand(chatId),
        });
        if (filed) await listNow();
      } catch (error) {
        if (!filing.loaded()?.isAbort(error)) logFailure('auto-categorize after send', error);
      }
    },
    [isPlacedByHand, listNow, storeRef],
  );

  const suggestCategoryRefinementForActiveChat =
    useCallback(async (): Promise<RefineRequestOutcome> => {
      const model = slot.current;
      if (!model || !model.hasModel()) return { kind: 'no-model' };
      if (!activeChatId) return { kind: 'none' };
      const api = taskApiReady(model);
      if (api === 'unusable') return { kind: 'unusable-api' };
      if (api === 'no-base') return { kind: 'no-model' };
      setBusy(true);
      try {
        const summary = (await listNow()).find((s) => s.id === activeChatId);
        if (!summary) return { kind: 'none' };
        const { suggestRefinement } = await filing.load();
        const outcome = await suggestRefinement({
          store: storeRef.current,
          summary,
          complete: model.complete,
        });
        if (outcome.kind !== 'none') setSuggestion({ chatId: summary.id, path: outcome.path });
        return outcome;
      } catch (error) {
        return { kind: 'failed', message: error instanceof Error ? error.message : String(error) };
      } finally {
        setBusy(false);
      }
    }, [activeChatId, listNow, storeRef]);

  const dismissFor = useCallback((chatId: string) => {
    setRefineDismissed(chatId, true);
    setDismissals(readRefineDismissals());
  }, []);

  const clearCategoryRefinementSuggestion = useCallback(() => setSuggestion(null), []);

  const dismissCategoryRefineReminder = useCallback(() => {
    if (activeChatId) dismissFor(activeChatId);
  }, [activeChatId, dismissFor]);

  const applyCategoryRefinementSuggestion = useCallback(async () => {
    const current = suggestion;
    if (!current) return;
    await moveChatToFolder(current.chatId, current.path);
    setSuggestion(null);
    dismissFor(current.chatId);
  }, [dismissFor, moveChatToFolder, suggestion]);

  const isRefineDismissed = useCallback(
    (chatId: string) => dismissals[chatId] !== undefined,
    [dismissals],
  );

  return useMemo(
    () => ({
      registerTaskModel,
      hasTaskModel,
      autoOrganizeProgress: progress,
      runAutoOrganizeChats,
      stopAutoOrganize,
      autoCategorizeAfterReply,
      categoryRefineSuggestion: suggestion,
      categoryRefineBusy: busy,
      suggestCategoryRefinementForActiveChat,
      applyCategoryRefinementSuggestion,
      clearCategoryRefinementSuggestion,
      dismissCategoryRefineReminder,
      isRefineDismissed,
    }),
    [
      registerTaskModel,
      hasTaskModel,
      progress,
      runAutoOrganizeChats,
      stopAutoOrganize,
      autoCategorizeAfterReply,
      suggestion,
      busy,
      suggestCategoryRefinementForActiveChat,
      applyCategoryRefinementSuggestion,
      clearCategoryRefinementSuggestion,
      dismissCategoryRefineReminder,
      isRefineDismissed,
    ],
  );
}
