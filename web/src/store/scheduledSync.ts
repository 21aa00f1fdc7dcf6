// Brings a chat's scheduled runs up to date with the gateway: statuses, results appended to the
// transcript, and the next run of recurring tasks. Syncs of one chat run one after another (the
// minute timer and the sheet may start them together), and each reads the state again inside its
// turn, so a result is appended exactly once.
import { withAppMessageMark } from '@/chat/reply/assistantMeta';
import { inertModelText } from '@/chat/reply/modelText';
import { normalizeCategoryPath } from './categoryPath';
import type { ChatMessage, ChatStore } from './chatStore';
import {
  scheduleInForce,
  taskSearchMode,
  type ScheduledRun,
  type ScheduledState,
  type ScheduledTaskDefinition,
} from './scheduledState';
import { nextRecurringRun } from './scheduleTime';
import { storedDeferReason } from './scheduledTaskTexts';
import type {
  ContextMessage,
  GatewayScheduledTask,
  ScheduledTasksClient,
} from './scheduledTasksClient';

const CONTEXT_MESSAGE_LIMIT = 48;
const ACTIVE = new Set(['pending', 'deferred', 'running']);

export function contextMessagesOf(messages: readonly ChatMessage[]): ContextMessage[] {
  return messages
    .filter(
      (m): m is ChatMessage & { role: ContextMessage['role'] } =>
        (m.role === 'user' || m.role === 'assistant' || m.role === 'system') &&
        m.content.trim() !== '',
    )
    .map((m) => ({ role: m.role, content: m.content }))
    .slice(-CONTEXT_MESSAGE_LIMIT);
}

export interface GatewayRunRequest {
  chatId: string;
  task: ScheduledTaskDefinition;
  chatModel?: string | null | undefined;
  categoryPath?: readonly unknown[] | null | undefined;
  scheduledAt: Date;
}

/** Asks the gateway to run a task at a time, with the chat's recent messages as its context. */
export async function createGatewayRun(
  client: ScheduledTasksClient,
  store: ChatStore,
  request: GatewayRunRequest,
): Promise<GatewayScheduledTask> {
  const { chatId, task } = request;
  const path = normalizeCategoryPath(request.categoryPath);
  return client.create({
    chatId,
    task: {
      id: task.id,
      title: task.title,
      description: task.description,
      systemPrompt: task.systemPrompt,
      userPromptTemplate: task.userPromptTemplate,
      searchMode: taskSearchMode(task),
    },
    ...(request.chatModel ? { model: request.chatModel } : {}),
    contextMessages: contextMessagesOf(await store.getMessages(chatId)),
    ...(path.length > 0 ? { categoryPath: path } : {}),
    scheduledAt: request.scheduledAt.getTime(),
  });
}

/** The result as the transcript keeps it, marked as the app's own result (the card is drawn
 * only for messages so marked; the result's text is the model's and kept inert). */
export function scheduledResultContent(taskTitle: string | undefined, result: string): string {
  const title = taskTitle?.trim() ? taskTitle.trim() : 'Scheduled task';
  return withAppMessageMark(
    `[Scheduled: ${inertModelText(title)}]\n\n${inertModelText(result.trim())}`,
    'scheduled_result',
  );
}

const chatTurns = new Map<string, Promise<unknown>>();

/** Runs `work` after every earlier piece of work queued for the same chat has finished. */
export function inChatTurn<T>(chatId: string, work: () => Promise<T>): Promise<T> {
  const key = chatId.trim().toLowerCase();
  const previous = chatTurns.get(key) ?? Promise.resolve();
  const next = previous.then(work, work);
  const settled = next.catch(() => undefined);
  chatTurns.set(key, settled);
  void settled.then(() => {
    if (chatTurns.get(key) === settled) chatTurns.delete(key);
  });
  return next;
}

export interface SyncOptions {
  appendCompletedToTranscript?: boolean;
  refreshPendingContext?: boolean;
  rescheduleRecurring?: boolean;
  chatModel?: string | null;
  categoryPath?: string[] | null;
  now?: () => number;
  newId?: () => string;
}

export interface SyncResult {
  state: ScheduledState;
  messagesAppended: number;
  recurringEnqueued: number;
}

function mergeGatewayTask(run: ScheduledRun, task: GatewayScheduledTask): ScheduledRun {
  const next: ScheduledRun = { ...run, status: task.status };
  if (task.updatedAt !== undefined) next.updatedAt = task.updatedAt;
  if (typeof task.completedAt === 'number') next.completedAt = task.completedAt;
  if (task.status === 'failed') {
    if (typeof task.lastError === 'string') next.lastError = task.lastError;
  } else {
    delete next.lastError;
  }
  if (typeof task.resultContent === 'string') next.resultContent = task.resultContent;
  const reason = task.status === 'deferred' ? storedDeferReason(task.deferReason) : undefined;
  if (reason === undefined) delete next.deferReason;
  else next.deferReason = reason;
  return next;
}

export function runFromGatewayTask(
  task: GatewayScheduledTask,
  taskDefinitionId: string,
  createdAt: number,
  id: string,
): ScheduledRun {
  const run: ScheduledRun = {
    id,
    taskDefinitionId,
    scheduledAt: task.scheduledAt,
    status: task.status,
    gatewayTaskId: task.id,
    createdAt,
  };
  if (task.updatedAt !== undefined) run.updatedAt = task.updatedAt;
  const reason = storedDeferReason(task.deferReason);
  if (reason !== undefined) run.deferReason = reason;
  if (typeof task.lastError === 'string') run.lastError = task.lastError;
  return run;
}

export function syncScheduledRuns(
  store: ChatStore,
  client: ScheduledTasksClient,
  chatId: string,
  options: SyncOptions = {},
): Promise<SyncResult> {
  return inChatTurn(chatId, () => syncNow(store, client, chatId, options));
}

async function syncNow(
  store: ChatStore,
  client: ScheduledTasksClient,
  chatId: string,
  options: SyncOptions,
): Promise<SyncResult> {
  const now = options.now ?? Date.now;
  const newId = options.newId ?? (() => globalThis.crypto.randomUUID());
  const state = await store.getConversationScheduledState(chatId);
  const listed = new Map(
    (await client.list()).filter((t) => t.chatId === chatId).map((t) => [t.id, t]),
  );
  let changed = false;
  state.runs = state.runs.map((run) => {
    const task = run.gatewayTaskId ? listed.get(run.gatewayTaskId) : undefined;
    if (!task) return run;
    const next = mergeGatewayTask(run, task);
    if (JSON.stringify(next) !== JSON.stringify(run)) changed = true;
    return next;
  });

  if (options.refreshPendingContext !== false) {
    const context = contextMessagesOf(await store.getMessages(chatId));
    if (context.length > 0) {
      for (const run of state.runs) {
        if (!run.gatewayTaskId || (run.status !== 'pending' && run.status !== 'deferred')) continue;
        await client.refreshContext(run.gatewayTaskId, context).catch(() => undefined);
      }
    }
  }

  const appended: ScheduledRun[] = [];
  if (options.appendCompletedToTranscript) {
    for (const run of state.runs) {
      if (run.status !== 'completed' || run.resultMessageId) continue;
      if (typeof run.resultContent !== 'string' || run.resultContent.trim() === '') continue;
      const task = state.taskDefinitions.find((d) => d.id === run.taskDefinitionId);
      const message = await store.addMessage(chatId, {
        role: 'assistant',
        content: scheduledResultContent(task?.title, run.resultContent),
        timestamp: typeof run.completedAt === 'number' ? run.completedAt : now(),
      });
      run.resultMessageId = message.id;
      // Stored at once: a failure further on must not leave a result without its mark.
      await store.setConversationScheduledState(chatId, state);
      appended.push(run);
      changed = true;
    }
  }

  let recurringEnqueued = 0;
  if (options.rescheduleRecurring && appended.length > 0) {
    for (const run of appended) {
      const task = state.taskDefinitions.find((d) => d.id === run.taskDefinitionId);
      if (!task) continue;
      const next = nextRecurringRun(scheduleInForce(task), run.completedAt ?? now());
      if (!next) continue;
      if (state.runs.some((r) => r.taskDefinitionId === task.id && ACTIVE.has(r.status))) continue;
      try {
        const created = await createGatewayRun(client, store, {
          chatId,
          task,
          chatModel: options.chatModel,
          categoryPath: options.categoryPath,
          scheduledAt: next,
        });
        state.runs.push(runFromGatewayTask(created, task.id, now(), newId()));
        recurringEnqueued += 1;
        changed = true;
      } catch {
        // Ignored: the task stays without a successor until it is scheduled again.
      }
    }
  }

  if (changed) await store.setConversationScheduledState(chatId, state);
  return { state, messagesAppended: appended.length, recurringEnqueued };
}
