// The gateway's scheduled-task API. Each call carries only the JSON content type and the bearer
// token; failures reject with an Error whose message is the text to show.
import type { Translate } from './scheduledTaskTexts';

export interface GatewayScheduledTask {
  id: string;
  chatId: string;
  status: string;
  scheduledAt: number;
  updatedAt?: number;
  completedAt?: number | null;
  lastError?: string | null;
  resultContent?: string | null;
  deferReason?: string | null;
}

export interface SchedulePolicy {
  canSchedule: boolean;
  scheduleBlockReason?: string | null;
  canRunNow: boolean;
  runBlockReason?: string | null;
  schedulesLast24h: number;
  freeMaxSchedulesPer24h: number;
}

export interface ContextMessage {
  role: 'user' | 'assistant' | 'system';
  content: string;
}

export interface CreateScheduledTaskBody {
  chatId: string;
  task: {
    id: string;
    title: string;
    description: string;
    systemPrompt: string;
    userPromptTemplate: string;
    searchMode: string;
  };
  model?: string;
  contextMessages: ContextMessage[];
  categoryPath?: string[];
  scheduledAt: number;
}

export interface ScheduledTasksClient {
  policy(): Promise<{ policy: SchedulePolicy }>;
  list(): Promise<GatewayScheduledTask[]>;
  create(body: CreateScheduledTaskBody): Promise<GatewayScheduledTask>;
  refreshContext(
    gatewayTaskId: string,
    contextMessages: ContextMessage[],
  ): Promise<GatewayScheduledTask>;
}

export interface ScheduledTasksClientDeps {
  /** The signed-in gateway base, or null. */
  base: () => string | null;
  /** The stored access token, or null. */
  accessToken: () => string | null;
  fetch?: typeof fetch;
  t: Translate;
}

function nonBlank(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

export function scheduledTaskFailureText(status: number, body: string, t: Translate): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return nonBlank(body) ?? t('schedule.requestFailed', { status });
  }
  const record = (typeof parsed === 'object' && parsed !== null ? parsed : {}) as Record<
    string,
    unknown
  >;
  const message = nonBlank(record.message);
  if (message) return message;
  if (record.error === 'schedule_quota_exceeded') return t('schedule.quotaExceeded');
  if (record.error === 'invalid_request') return t('schedule.invalidRequest');
  return nonBlank(record.error) ?? nonBlank(body) ?? t('schedule.requestFailed', { status });
}

export function createScheduledTasksClient(deps: ScheduledTasksClientDeps): ScheduledTasksClient {
  async function call<T>(method: string, path: string, body?: unknown): Promise<T> {
    const base = deps.base()?.replace(/\/+$/, '');
    const token = deps.accessToken();
    if (!base || !token) throw new Error(deps.t('schedule.signInRequired'));
    const doFetch = deps.fetch ?? globalThis.fetch.bind(globalThis);
    const response = await doFetch(`${base}${path}`, {
      method,
      cache: method === 'GET' ? 'no-store' : undefined,
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(scheduledTaskFailureText(response.status, text, deps.t));
    try {
      return JSON.parse(text) as T;
    } catch {
      throw new Error(
        nonBlank(text) ?? deps.t('schedule.requestFailed', { status: response.status }),
      );
    }
  }
  return {
    policy: () => call('GET', '/v1/scheduled-tasks/config'),
    list: async () =>
      (await call<{ tasks?: GatewayScheduledTask[] }>('GET', '/v1/scheduled-tasks')).tasks ?? [],
    create: async (body) =>
      (await call<{ task: GatewayScheduledTask }>('POST', '/v1/scheduled-tasks', body)).task,
    refreshContext: async (id, contextMessages) =>
      (
        await call<{ task: GatewayScheduledTask }>(
          'PATCH',
          `/v1/scheduled-tasks/${encodeURIComponent(id)}`,
          { contextMessages },
        )
      ).task,
  };
}
