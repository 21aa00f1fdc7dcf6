// The gateway's agent-team quota: reading and consuming runs, merging statuses so late
// answers cannot roll the display back, and the reason a team run is blocked.
import {
  getStoredAccessToken,
  isHostedSessionActive,
  readCsrfTokenFromDocument,
} from '@/auth/tokenStorage';
import type { ServerConfig } from '@/gateway/serverConfig';
import type { TranslationKey } from '@/locales/en';
import { isHostedWeb } from '@/shell/platform';
import { gatewayUrl } from '@/search/gatewayAuth';

export type AgentTeamMode = 'off' | 'taste' | 'standard' | 'deep';

export interface AgentTeamQuota {
  mode: AgentTeamMode;
  allowed: boolean;
  maxWorkers: number;
  hourlyUsed: number;
  hourlyLimit: number;
  dailyUsed: number;
  dailyLimit: number;
  monthlyUsed: number;
  monthlyLimit: number;
  packCredits: number;
  orgMonthlyUsed?: number;
  orgMonthlyLimit?: number;
  activeChatRequests?: number;
  loadGateBlocked: boolean;
  loadGateReason: string;
}

function num(value: unknown): number {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) ? n : 0;
}

function optionalNum(value: unknown): number | undefined {
  if (value === null || value === undefined) return undefined;
  return num(value);
}

export function normalizeAgentTeamQuota(raw: unknown): AgentTeamQuota | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const value = raw as Record<string, unknown>;
  if (typeof value.mode !== 'string') return null;
  const mode =
    (['off', 'taste', 'standard', 'deep'] as const).find((m) => m === value.mode) ?? 'off';
  const quota: AgentTeamQuota = {
    mode,
    allowed: value.allowed === true,
    maxWorkers: num(value.maxWorkers),
    hourlyUsed: num(value.hourlyUsed),
    hourlyLimit: num(value.hourlyLimit),
    dailyUsed: num(value.dailyUsed),
    dailyLimit: num(value.dailyLimit),
    monthlyUsed: num(value.monthlyUsed),
    monthlyLimit: num(value.monthlyLimit),
    packCredits: num(value.packCredits),
    loadGateBlocked: value.loadGateBlocked === true,
    loadGateReason: typeof value.loadGateReason === 'string' ? value.loadGateReason : '',
  };
  const org = optionalNum(value.orgMonthlyUsed);
  const orgLimit = optionalNum(value.orgMonthlyLimit);
  const active = optionalNum(value.activeChatRequests);
  if (org !== undefined) quota.orgMonthlyUsed = org;
  if (orgLimit !== undefined) quota.orgMonthlyLimit = orgLimit;
  if (active !== undefined) quota.activeChatRequests = active;
  return quota;
}

function credentials(
  forConsume: boolean,
): { headers: Record<string, string>; credentials: RequestCredentials } | null {
  const headers: Record<string, string> = {};
  const token = getStoredAccessToken();
  const csrf = readCsrfTokenFromDocument();
  if (token) headers.Authorization = `Bearer ${token}`;
  if (csrf) headers['X-CSRF-Token'] = csrf;
  const hostedSession = isHostedWeb() && isHostedSessionActive();
  if (!token) {
    if (!isHostedWeb()) return null;
    if (forConsume && !csrf) return null;
  }
  return { headers, credentials: token || hostedSession ? 'include' : 'same-origin' };
}

export async function fetch_agent_team_quota(
  fetchImpl: typeof fetch = (i, n) => fetch(i, n),
): Promise<AgentTeamQuota | null> {
  const auth = credentials(false);
  if (!auth) return null;
  try {
    const response = await fetchImpl(gatewayUrl('/api/agent-teams/quota'), {
      method: 'GET',
      headers: auth.headers,
      credentials: auth.credentials,
      cache: 'no-store',
    });
    if (!response.ok) return null;
    return normalizeAgentTeamQuota(await response.json());
  } catch {
    return null;
  }
}

export type ConsumeResult =
  | { ok: true; data: Record<string, unknown> & { status: AgentTeamQuota | null } }
  | {
      ok: false;
      status: number;
      error: string;
      retryAfterMs?: number;
      quota?: AgentTeamQuota | null;
    };

export async function consume_agent_team_quota(
  input: { sendId: string; workerCount: number; concurrentSlots: number },
  fetchImpl: typeof fetch = (i, n) => fetch(i, n),
): Promise<ConsumeResult> {
  const auth = credentials(true);
  if (!auth) return { ok: false, status: 401, error: 'agent_teams_not_allowed' };
  try {
    const response = await fetchImpl(gatewayUrl('/api/agent-teams/consume'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...auth.headers },
      credentials: auth.credentials,
      cache: 'no-store',
      body: JSON.stringify({
        send_id: input.sendId,
        worker_count: input.workerCount,
        concurrent_slots: input.concurrentSlots,
      }),
    });
    let body: Record<string, unknown> = {};
    try {
      body = (await response.json()) as Record<string, unknown>;
    } catch {
      // an empty answer
    }
    if (!response.ok)
      return {
        ok: false,
        status: response.status,
        error: typeof body.error === 'string' ? body.error : 'agent_teams_quota_exceeded',
        retryAfterMs: typeof body.retryAfterMs === 'number' ? body.retryAfterMs : undefined,
        quota: normalizeAgentTeamQuota(body.status),
      };
    if (body.status === undefined || body.status === null)
      return { ok: false, status: response.status, error: 'agent_teams_quota_exceeded' };
    return { ok: true, data: { ...body, status: normalizeAgentTeamQuota(body.status) } };
  } catch {
    return { ok: false, status: 0, error: 'agent_teams_quota_exceeded' };
  }
}

export function mergeAgentTeamQuota(
  shown: AgentTeamQuota | null,
  next: AgentTeamQuota | null,
): AgentTeamQuota | null {
  if (!next) return shown;
  if (!shown) return next;
  const notOlder = next.monthlyUsed >= shown.monthlyUsed && next.dailyUsed >= shown.dailyUsed;
  const merged: AgentTeamQuota = {
    ...next,
    dailyUsed: Math.max(shown.dailyUsed, next.dailyUsed),
    monthlyUsed: Math.max(shown.monthlyUsed, next.monthlyUsed),
    hourlyUsed: notOlder ? next.hourlyUsed : Math.max(shown.hourlyUsed, next.hourlyUsed),
  };
  if (shown.orgMonthlyUsed !== undefined || next.orgMonthlyUsed !== undefined)
    merged.orgMonthlyUsed = Math.max(shown.orgMonthlyUsed ?? 0, next.orgMonthlyUsed ?? 0);
  if (!notOlder) {
    merged.packCredits = Math.min(shown.packCredits, next.packCredits);
    merged.allowed = shown.allowed;
    merged.loadGateReason = shown.loadGateReason;
    merged.loadGateBlocked = shown.loadGateBlocked || next.loadGateBlocked;
  }
  return merged;
}

export type BlockingReason =
  'off' | 'load_gate' | 'hourly' | 'daily' | 'monthly' | 'org_pool' | null;

export function blockingReason(quota: AgentTeamQuota | null): BlockingReason {
  if (!quota || quota.mode === 'off') return 'off';
  if (quota.loadGateBlocked) return 'load_gate';
  if (quota.allowed) return null;
  if (quota.hourlyLimit > 0 && quota.hourlyUsed >= quota.hourlyLimit) return 'hourly';
  if (quota.dailyLimit > 0 && quota.dailyUsed >= quota.dailyLimit) return 'daily';
  if (quota.monthlyLimit > 0 && quota.monthlyUsed >= quota.monthlyLimit) return 'monthly';
  if (
    (quota.orgMonthlyLimit ?? 0) > 0 &&
    (quota.orgMonthlyUsed ?? 0) >= (quota.orgMonthlyLimit ?? 0)
  )
    return 'org_pool';
  return 'monthly';
}

export function errorBodyKey(
  code: string | undefined,
  reason: BlockingReason,
  mode: AgentTeamMode | undefined,
): TranslationKey {
  if (code === 'agent_teams_not_allowed') return 'agentTeams.error.notAllowed';
  if (code === 'agent_teams_load_gate') return 'agentTeams.error.loadGate';
  if (code === 'agent_teams_worker_cap_exceeded') return 'agentTeams.error.workerCap';
  if (reason === 'hourly') return 'agentTeams.error.quotaHourly';
  if (mode === 'taste') return 'agentTeams.error.quotaTaste';
  if (mode === 'standard') return 'agentTeams.error.quotaPro';
  return 'agentTeams.error.quota';
}

export function workerBound(
  quota: AgentTeamQuota | null,
  config: Pick<ServerConfig, 'agentTeamsMaxWorkersPro' | 'agentTeamsMaxWorkersTaste'>,
): number {
  if (quota && quota.maxWorkers > 0) return quota.maxWorkers;
  if (quota?.mode === 'standard') return config.agentTeamsMaxWorkersPro ?? 4;
  if (quota?.mode === 'taste')
    return config.agentTeamsMaxWorkersTaste ?? config.agentTeamsMaxWorkersPro ?? 3;
  return 0;
}

export function teamConcurrency(requested: number, mode: AgentTeamMode, workers: number): number {
  const byMode = mode === 'deep' ? 4 : mode === 'standard' ? 3 : 2;
  return Math.min(requested, byMode, workers);
}

export function teamsAllowed(input: {
  quota: AgentTeamQuota | null;
  accountTier?: string;
  confidential: boolean;
  agentTeamsEnabled?: boolean;
}): boolean {
  if (!input.agentTeamsEnabled || !input.confidential) return false;
  if (input.quota) return input.quota.mode !== 'off' && input.quota.allowed;
  return (
    input.accountTier === 'standard' ||
    input.accountTier === 'pro' ||
    input.accountTier === 'pro_plus'
  );
}
