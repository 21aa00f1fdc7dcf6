// Scheduling one run of a task from the sheet: the checks, the gateway call, the stored run and
// the notice that follows the sync.
import { normalizeCategoryPath } from './categoryPath';
import type { ChatStore } from './chatStore';
import {
  defaultScheduledState,
  type ScheduledState,
  type ScheduledTaskDefinition,
} from './scheduledState';
import {
  createGatewayRun,
  inChatTurn,
  runFromGatewayTask,
  syncScheduledRuns,
} from './scheduledSync';
import { shownFailure, type Translate } from './scheduledTaskTexts';
import type { SchedulePolicy, ScheduledTasksClient } from './scheduledTasksClient';
import { formatLocalDateTime } from './scheduleTime';

export const SCHEDULE_TEXTS = {
  noChat: 'Open a conversation before scheduling a task.',
  limit: 'You have reached the scheduled task limit for the last 24 hours.',
  noTask: 'Select a task to schedule.',
  noTime: 'Choose a valid date and time for this run.',
  failed: 'Scheduled run failed. Try again later.',
  deferred: 'Deferred',
  completed: 'Completed · added to transcript',
  onServer: 'Scheduled on the server.',
} as const;

export interface ScheduleRunInput {
  store: ChatStore;
  client: ScheduledTasksClient;
  chatId: string | null;
  policy: SchedulePolicy | null;
  state: ScheduledState | null;
  task: ScheduledTaskDefinition | null;
  runAt: Date | null;
  chatModel?: string | null;
  categoryPath?: string[] | null;
  t: Translate;
  now?: () => number;
}

export type ScheduleRunOutcome =
  | { ok: false; error: string; state: ScheduledState | null }
  | { ok: true; notice: string; state: ScheduledState };

export async function scheduleTaskRun(input: ScheduleRunInput): Promise<ScheduleRunOutcome> {
  const now = input.now ?? Date.now;
  const { store, client, chatId } = input;
  if (!chatId) return { ok: false, error: SCHEDULE_TEXTS.noChat, state: input.state };
  if (input.policy && input.policy.canSchedule === false) {
    return {
      ok: false,
      error: input.policy.scheduleBlockReason || SCHEDULE_TEXTS.limit,
      state: input.state,
    };
  }
  let state = input.state;
  if (!state) {
    state = await store.getConversationScheduledState(chatId);
    if (state.taskDefinitions.length === 0) {
      state = defaultScheduledState(now());
      await store.setConversationScheduledState(chatId, state);
    }
  }
  const task = input.task;
  if (!task) return { ok: false, error: SCHEDULE_TEXTS.noTask, state };
  if (!input.runAt) return { ok: false, error: SCHEDULE_TEXTS.noTime, state };
  const created = await createGatewayRun(client, store, {
    chatId,
    task,
    chatModel: input.chatModel,
    categoryPath: input.categoryPath,
    scheduledAt: input.runAt,
  });
  // Stored in the chat's sync turn, so a sync under way cannot write an older state over it.
  state = await inChatTurn(chatId, async () => {
    const fresh = await store.getConversationScheduledState(chatId);
    fresh.runs.push(runFromGatewayTask(created, task.id, now(), globalThis.crypto.randomUUID()));
    await store.setConversationScheduledState(chatId, fresh);
    return fresh;
  });
  try {
    const synced = await syncScheduledRuns(store, client, chatId, {
      appendCompletedToTranscript: true,
      refreshPendingContext: true,
      rescheduleRecurring: true,
      chatModel: input.chatModel,
      categoryPath: normalizeCategoryPath(input.categoryPath),
    });
    const run = synced.state.runs.find((r) => r.gatewayTaskId === created.id);
    const status = run?.status ?? created.status;
    if (status === 'failed') {
      return {
        ok: false,
        error: shownFailure(run?.lastError, input.t) ?? SCHEDULE_TEXTS.failed,
        state: synced.state,
      };
    }
    if (status === 'deferred')
      return { ok: true, notice: SCHEDULE_TEXTS.deferred, state: synced.state };
    if (status === 'completed')
      return { ok: true, notice: SCHEDULE_TEXTS.completed, state: synced.state };
    return {
      ok: true,
      notice: `Scheduled for ${formatLocalDateTime(input.runAt.getTime())} — runs when the server is ready.`,
      state: synced.state,
    };
  } catch {
    return {
      ok: true,
      notice: created.status === 'deferred' ? SCHEDULE_TEXTS.deferred : SCHEDULE_TEXTS.onServer,
      state,
    };
  }
}
