// One team run: quota check, plan, consume a run, workers, citation renumbering, synthesis.
import type { TranslationKey } from '@/locales/en';
import type { TranslationParams } from '@/locales/i18n';
import type { StatusEvent } from '@/search/pipeline/orchestrator';
import { search_quota_alert } from '@/search/pipeline/admission';
import type { SearchHit } from '@/search/searchHits';
import type { ChatMessage } from '@/search/webToolGuidance';
import { renumberTeamCitations } from './agentTeamCitations';
import {
  buildPlannerContext,
  buildPlannerPrompt,
  defaultPlan,
  ensureResearchWorker,
  parsePlannerReply,
  type AgentTeamPlan,
  type PlanFallbackReason,
  type PriorTurn,
} from './agentTeamPlan';
import {
  blockingReason,
  consume_agent_team_quota,
  errorBodyKey,
  fetch_agent_team_quota,
  teamConcurrency,
  type AgentTeamQuota,
} from './agentTeamQuota';
import { buildSynthesizerMessages } from './agentTeamSynthesis';
import {
  run_team_workers,
  runWorker,
  type ResearchTools,
  type TeamModelPort,
  type WorkerProgress,
  type WorkerResult,
} from './agentTeamWorkers';

export interface QuotaAlert {
  title: string;
  body: string;
  showProPlusUpgrade: boolean;
}

export type TeamResult =
  | {
      ok: true;
      plan: AgentTeamPlan;
      workers: WorkerResult[];
      runtime: 'hosted';
      quota: AgentTeamQuota | null;
      searchHits?: SearchHit[];
      text: string;
    }
  | { ok: false; fallback: true; reason: PlanFallbackReason | 'plan_failed' | 'all_workers_failed' }
  | { ok: false; fallback: false; error: string; quotaAlert: QuotaAlert };

export interface TeamRunRequest {
  sendId: string;
  userText: string;
  priorTurns: readonly PriorTurn[];
  systemMessages: readonly ChatMessage[];
  conversationId: string;
  port: TeamModelPort;
  mainModel?: string;
  maxWorkers: number;
  workerConcurrency?: number;
  signal?: AbortSignal;
  translate: (key: TranslationKey, params?: TranslationParams) => string;
  onStatus?: (event: StatusEvent) => void;
  onWorkerProgress?: (progress: WorkerProgress[]) => void;
  onDelta?: (text: string, hits: SearchHit[]) => void;
  onQuotaConsumed?: (quota: AgentTeamQuota | null) => void;
  researchTools?: ResearchTools;
  fetchImpl?: typeof fetch;
  now?: Date;
}

export async function run_agent_team(request: TeamRunRequest): Promise<TeamResult> {
  const t = request.translate;
  const fetchImpl = request.fetchImpl ?? ((i: RequestInfo | URL, n?: RequestInit) => fetch(i, n));
  request.onStatus?.({ phase: 'agent_plan' });
  const quota = await fetch_agent_team_quota(fetchImpl);
  const reason = blockingReason(quota);
  if (reason === 'off')
    return {
      ok: false,
      fallback: false,
      error: 'not_allowed',
      quotaAlert: {
        title: t('agentTeams.error.notAllowed'),
        body: t('agentTeams.error.notAllowed'),
        showProPlusUpgrade: false,
      },
    };
  if (reason === 'load_gate')
    return {
      ok: false,
      fallback: false,
      error: 'load_gate',
      quotaAlert: {
        title: t('agentTeams.error.loadGate'),
        body: quota!.loadGateReason || t('agentTeams.error.loadGateBody'),
        showProPlusUpgrade: false,
      },
    };
  if (reason !== null)
    return {
      ok: false,
      fallback: false,
      error: 'quota_exceeded',
      quotaAlert: {
        title: t('agentTeams.error.quota'),
        body: t(errorBodyKey(undefined, reason, quota!.mode), { hourlyLimit: quota!.hourlyLimit }),
        showProPlusUpgrade: quota!.mode === 'taste' || quota!.mode === 'standard',
      },
    };
  const count = Math.min(
    request.maxWorkers,
    quota!.maxWorkers > 0 ? quota!.maxWorkers : request.maxWorkers,
  );
  const context = buildPlannerContext(request.priorTurns, request.userText);
  request.onWorkerProgress?.(
    defaultPlan(context.topic, count).workers.map((w) => ({
      id: w.id,
      role: w.role,
      brief: w.brief,
      status: 'pending',
    })),
  );
  let planned;
  if (!request.mainModel) {
    planned = { ok: true as const, plan: defaultPlan(context.topic, count) };
  } else {
    try {
      const reply = await request.port.complete({
        purpose: 'plan',
        messages: [
          {
            role: 'user',
            content: buildPlannerPrompt({
              userText: request.userText,
              contextPrompt: context.contextPrompt,
              maxWorkers: count,
              now: request.now,
            }),
          },
        ],
        maxTokens: 1024,
        conversationId: `${request.conversationId}:plan`,
        signal: request.signal,
      });
      planned = parsePlannerReply(reply, count);
    } catch {
      planned = {
        ok: false as const,
        fallback: true as const,
        reason: (request.signal?.aborted ? 'aborted' : 'planner_error') as PlanFallbackReason,
      };
    }
  }
  if (!planned.ok) {
    request.onWorkerProgress?.([]);
    return { ok: false, fallback: true, reason: planned.reason };
  }
  let plan = planned.plan;
  if (request.researchTools) plan = ensureResearchWorker(plan, context.topic, count);
  const concurrency = teamConcurrency(
    request.workerConcurrency ?? 3,
    quota!.mode,
    plan.workers.length,
  );
  const consumed = await consume_agent_team_quota(
    { sendId: request.sendId, workerCount: plan.workers.length, concurrentSlots: concurrency },
    fetchImpl,
  );
  if (!consumed.ok) {
    if (consumed.quota) request.onQuotaConsumed?.(consumed.quota);
    const shown = consumed.quota ?? quota;
    return {
      ok: false,
      fallback: false,
      error: consumed.error,
      quotaAlert: {
        title: t('agentTeams.error.quota'),
        body: t(errorBodyKey(consumed.error, blockingReason(shown), shown?.mode), {
          hourlyLimit: shown?.hourlyLimit || 1,
        }),
        showProPlusUpgrade: shown?.mode === 'taste' || shown?.mode === 'standard',
      },
    };
  }
  const latest = consumed.data.status ?? (await fetch_agent_team_quota(fetchImpl));
  request.onQuotaConsumed?.(latest);
  const tools = request.researchTools
    ? {
        ...request.researchTools,
        contextPrompt: context.contextPrompt,
        priorUserTopics: context.priorUserTopics,
      }
    : undefined;
  const workers = await run_team_workers({
    workers: plan.workers,
    concurrency,
    onWorkerProgress: request.onWorkerProgress,
    onStatus: request.onStatus,
    run: (worker) =>
      runWorker({
        worker,
        port: request.port,
        workerModel: request.mainModel,
        signal: request.signal,
        conversationId: `${request.conversationId}:workers`,
        researchTools: tools,
        fetchImpl: request.fetchImpl,
        now: request.now,
      }),
  });
  const refused = workers.find((w) => w.researchQuotaError);
  if (refused) {
    const alert = search_quota_alert(refused.researchQuotaError, t, {
      retryAfterMs: refused.researchQuotaRetryAfterMs,
      quota: refused.researchQuotaStatus,
    });
    return {
      ok: false,
      fallback: false,
      error: refused.researchQuotaError!,
      quotaAlert: {
        ...alert,
        showProPlusUpgrade: refused.researchQuotaError === 'research_not_allowed',
      },
    };
  }
  if (!workers.some((w) => w.ok && w.content.trim()))
    return { ok: false, fallback: true, reason: 'all_workers_failed' };
  const renumbered = renumberTeamCitations(workers);
  request.onStatus?.({ phase: 'agent_synthesize' });
  const messages = buildSynthesizerMessages({
    userText: request.userText,
    plan,
    workers: renumbered.workers,
    priorContext: request.systemMessages,
    searchHits: renumbered.hits,
    now: request.now,
  });
  const text = await request.port.streamSynthesis({
    messages,
    conversationId: `${request.conversationId}:synth`,
    signal: request.signal,
    onDelta: (delta) => request.onDelta?.(delta, renumbered.hits),
  });
  return {
    ok: true,
    plan,
    workers: renumbered.workers,
    runtime: 'hosted',
    quota: latest,
    ...(renumbered.hits.length ? { searchHits: renumbered.hits } : {}),
    text,
  };
}
