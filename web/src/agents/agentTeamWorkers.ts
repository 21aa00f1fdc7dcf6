// The workers of a team: the role prompts, one worker's run (the research worker may search
// and fetch through the tool loop), and the pool that runs them concurrently in plan order.
import { sendDebugBeacon } from '@/diagnostics/developerTrace';
import { describeRequestFailure } from '@/gateway/requestFailure';
import { fetchUrlContent } from '@/search/urlFetch';
import { call_search_orchestrator, type StatusEvent } from '@/search/pipeline/orchestrator';
import { admit_research_search } from '@/search/pipeline/admission';
import { sourcesFromMarkdown } from '@/search/pipeline/preSendSearch';
import type { SearchHit } from '@/search/searchHits';
import type { QueryProgress } from '@/search/searchProviders';
import type { SearchSettings } from '@/search/searchSettings';
import { defaultSearchSettings } from '@/search/searchSettings';
import {
  createToolExecuteContext,
  main_model_tools_enabled,
  make_web_tools,
  run_tool_loop,
  userTextPreview,
  type FunctionTool,
  type QueriesPreviewPrompt,
  type StreamRound,
  type ToolChoice,
} from '@/search/toolLoop';
import type { UrlFetchProgress } from '@/search/urlFetch';
import {
  formatClientCalendarHint,
  injectMainModelSearchToolsGuidance,
  type ChatMessage,
} from '@/search/webToolGuidance';
import { isProcessInstruction, type PlannedWorker, type WorkerRole } from './agentTeamPlan';

/** The model calls a team makes; the send flow supplies them over the confidential channel. */
export interface TeamModelPort {
  complete(request: {
    purpose: 'plan' | 'worker';
    messages: ChatMessage[];
    maxTokens: number;
    conversationId: string;
    signal?: AbortSignal;
  }): Promise<string>;
  streamToolRound?(request: {
    messages: ChatMessage[];
    tools: readonly FunctionTool[];
    toolChoice: ToolChoice;
    maxTokens: number;
    conversationId: string;
    signal?: AbortSignal;
  }): Promise<StreamRound>;
  streamSynthesis(request: {
    messages: ChatMessage[];
    conversationId: string;
    signal?: AbortSignal;
    onDelta: (text: string) => void;
  }): Promise<string>;
}

export interface ResearchTools {
  userText: string;
  orchestratorUrl?: string;
  orchestratorAuthHeader?: string;
  allowPrivateFetch?: boolean;
  preferClientSearch?: boolean;
  onStatus?: (event: StatusEvent) => void;
  onSearchQueryProgress?: (entries: QueryProgress[]) => void;
  onUrlFetchProgress?: (entries: UrlFetchProgress[]) => void;
  searchExperience: 'expert' | 'research';
  settings?: SearchSettings;
  queriesPreviewPrompt?: QueriesPreviewPrompt;
  useMainModelTools?: boolean;
  contextPrompt?: string;
  priorUserTopics?: string[];
}

export interface WorkerResult {
  id: string;
  role: WorkerRole;
  brief: string;
  ok: boolean;
  content: string;
  error?: string;
  searchHits?: SearchHit[];
  researchQuotaError?: string;
  researchQuotaRetryAfterMs?: number;
  researchQuotaStatus?: Record<string, unknown>;
}

export type WorkerStatus = 'pending' | 'running' | 'done' | 'failed';
export interface WorkerProgress {
  id: string;
  role: WorkerRole;
  brief: string;
  status: WorkerStatus;
}

const ROLE_PROMPTS: Record<WorkerRole, string> = {
  research:
    'You are the research specialist on a confidential team. Gather the facts and be concise. Cite numbered sources of the supporting context only with inline [n] markers matching them; use no markers when there is no numbered list, and never invent numbers or a bibliography. Plain Markdown, no JSON.',
  analysis:
    'You are the analysis specialist on a confidential team. Structure comparisons, trade-offs and recommendations. Base your claims on the brief and the supporting context; do not invent simulated or hypothetical “future” news when live sources are missing. Plain Markdown.',
  critique:
    'You are the critique specialist on a confidential team. Surface blind spots, risks and edge cases constructively. Do not invent news and do not treat the client calendar year as hypothetical. Plain Markdown.',
};

export function rolePrompt(role: WorkerRole, now?: Date): string {
  return `${ROLE_PROMPTS[role]}\n\n${formatClientCalendarHint(now)}`;
}

export class ResearchQuotaAdmitError extends Error {
  readonly code: string;
  readonly retryAfterMs?: number;
  readonly quota?: Record<string, unknown>;
  readonly httpStatus: number;
  constructor(input: {
    code?: string;
    status: number;
    retryAfterMs?: number;
    quota?: Record<string, unknown>;
  }) {
    super(input.code ?? `research_admit_http_${input.status}`);
    this.name = 'ResearchQuotaAdmitError';
    this.code = input.code ?? 'research_quota_exceeded';
    this.retryAfterMs = input.retryAfterMs;
    this.quota = input.quota;
    this.httpStatus = input.status;
  }
}

function isAbort(error: unknown, signal?: AbortSignal): boolean {
  return signal?.aborted === true || (error as Error)?.name === 'AbortError';
}

function urlsOf(worker: PlannedWorker): string[] {
  return worker.context_refs
    .map((ref) => (ref.startsWith('url:') ? ref.slice(4).trim() : ref.trim()))
    .filter((ref) => /^https?:\/\//i.test(ref));
}

function taskText(worker: PlannedWorker): string {
  return `Task brief:\n${worker.brief}\n\nComplete your slice of the work in under 2048 tokens.`;
}

function cutContent(text: string, tokens: number): string {
  return text.trim().slice(0, 4 * tokens);
}

export interface RunWorkerRequest {
  worker: PlannedWorker;
  port: TeamModelPort;
  workerModel?: string;
  signal?: AbortSignal;
  conversationId: string;
  maxOutputTokens?: number;
  researchTools?: ResearchTools;
  fetchImpl?: typeof fetch;
  now?: Date;
}

async function supportingBlock(
  request: RunWorkerRequest,
  tools: ResearchTools,
): Promise<{ block: string; hits: SearchHit[] }> {
  const blocks: string[] = [];
  let hits: SearchHit[] = [];
  const firstUrl = urlsOf(request.worker)[0];
  if (firstUrl) {
    tools.onStatus?.({ phase: 'fetch_url', detail: firstUrl });
    const page = await fetchUrlContent({
      url: firstUrl,
      signal: request.signal,
      allowPrivateFetch: tools.allowPrivateFetch,
      fetchImpl: request.fetchImpl,
    });
    const text = page.plainText ?? (page.bytes ? new TextDecoder().decode(page.bytes) : '');
    if (!page.error && text.trim()) blocks.push(`### Fetched URL\n${text.slice(0, 4000)}`);
  }
  if (tools.orchestratorUrl) {
    const query =
      [...(tools.priorUserTopics ?? []), request.worker.brief, tools.userText]
        .map((t) => t.replace(/\s+/g, ' ').trim())
        .find((t) => t.length >= 8 && !isProcessInstruction(t))
        ?.slice(0, 160) ?? '';
    let skip = query.length < 3;
    if (!skip && tools.settings?.previewSearchQueriesBeforeRun && tools.queriesPreviewPrompt) {
      const choice = await tools.queriesPreviewPrompt({
        queries: [query],
        tier: tools.searchExperience,
        userTextPreview: userTextPreview(tools.userText),
      });
      if (choice === 'edit_message') {
        const error = new Error('Aborted');
        error.name = 'AbortError';
        throw error;
      }
      skip = choice === 'skip_search';
    }
    if (!skip) {
      const outcome = await call_search_orchestrator({
        url: tools.orchestratorUrl,
        authHeader: tools.orchestratorAuthHeader,
        userText: query,
        parallelQueryCount: 3,
        mode: tools.searchExperience,
        queries: [query],
        signal: request.signal,
        fetchImpl: request.fetchImpl,
      });
      if (outcome.error === undefined && !outcome.quotaError) {
        const markdown = outcome.contextMarkdown ?? '';
        if (markdown.trim())
          blocks.push(
            `### Web search (${(outcome.queries ?? [query]).join(' · ')})\n${markdown.slice(0, 4000)}`,
          );
        hits =
          outcome.results && outcome.results.length > 0
            ? outcome.results.map((hit, i) => ({ ...hit, refIndex: i + 1 }))
            : sourcesFromMarkdown(markdown);
      }
    }
  }
  if (hits.length > 0) {
    const lines = [
      '### Numbered sources (cite with inline [n] only)',
      'Quorvel owns this list; do not invent numbers.',
      '',
    ];
    hits.forEach((hit, i) => {
      lines.push(`[${hit.refIndex ?? i + 1}] ${hit.title || 'Untitled'} — ${hit.url}`);
      if (hit.snippet) lines.push(`    ${hit.snippet.slice(0, 280)}`);
    });
    blocks.push(lines.join('\n'));
  }
  return { block: blocks.join('\n\n'), hits };
}

export async function runWorker(request: RunWorkerRequest): Promise<WorkerResult> {
  const { worker, port, signal } = request;
  const tokens = request.maxOutputTokens ?? 2048;
  const base = { id: worker.id, role: worker.role, brief: worker.brief };
  const tools = request.researchTools;
  const conversationId = `${request.conversationId}:${worker.id}`;
  try {
    if (
      worker.role === 'research' &&
      tools &&
      tools.useMainModelTools !== false &&
      port.streamToolRound &&
      main_model_tools_enabled({ searchOn: true, modelId: request.workerModel })
    ) {
      const research = tools.searchExperience === 'research';
      if (research) {
        const admitted = await admit_research_search({ signal, fetchImpl: request.fetchImpl });
        if (!admitted.ok)
          throw new ResearchQuotaAdmitError({
            code: admitted.error,
            status: admitted.status,
            retryAfterMs: admitted.retryAfterMs,
            quota: admitted.quota,
          });
      }
      const webTools = make_web_tools({ research });
      const urls = urlsOf(worker);
      const user = [
        taskText(worker),
        ...(urls.length
          ? [
              '',
              'Optional URLs from the plan (fetch only if Research depth tools allow):',
              ...urls.map((u) => ` - ${u}`),
            ]
          : []),
      ].join('\n');
      const messages = injectMainModelSearchToolsGuidance(
        [
          { role: 'system', content: rolePrompt('research', request.now) },
          { role: 'user', content: user },
        ],
        { research, now: request.now },
      );
      const settings = tools.settings ?? {
        ...defaultSearchSettings('remote'),
        mode: 'server' as const,
      };
      const ctx = createToolExecuteContext({
        settings,
        preferClientSearch: Boolean(tools.preferClientSearch),
        allowPrivateFetch: Boolean(tools.allowPrivateFetch),
        research,
        signal,
        onQueryProgress: tools.onSearchQueryProgress,
        onUrlFetchProgress: tools.onUrlFetchProgress,
        queriesPreviewPrompt: tools.queriesPreviewPrompt,
        userTextForPreview: tools.userText,
        previewTier: tools.searchExperience,
        limits: { webSearch: 3, fetchUrl: research ? 2 : 0, mcp: 0 },
      });
      const loop = await run_tool_loop({
        messages,
        tools: webTools,
        maxRounds: 3,
        tool_choice: 'auto',
        signal,
        executeCtx: ctx,
        streamOnce: (roundMessages, toolChoice) =>
          port.streamToolRound!({
            messages: roundMessages,
            tools: webTools,
            toolChoice,
            maxTokens: tokens,
            conversationId,
            signal,
          }),
      });
      return { ...base, ok: true, content: cutContent(loop.text, tokens), searchHits: loop.hits };
    }
    let user = taskText(worker);
    let hits: SearchHit[] = [];
    if (worker.role === 'research' && tools) {
      const support = await supportingBlock(request, tools);
      if (support.block) user += `\n\n${support.block}`;
      hits = support.hits;
    }
    const answer = await port.complete({
      purpose: 'worker',
      messages: [
        { role: 'system', content: rolePrompt(worker.role, request.now) },
        { role: 'user', content: user },
      ],
      maxTokens: tokens,
      conversationId,
      signal,
    });
    return {
      ...base,
      ok: true,
      content: cutContent(answer, tokens),
      ...(hits.length ? { searchHits: hits } : {}),
    };
  } catch (error) {
    if (isAbort(error, signal)) throw error;
    if (worker.role === 'research' && tools)
      sendDebugBeacon('F', 'run-worker', 'runWorker:catch', 'agent worker failed', {
        role: worker.role,
        briefHead: worker.brief.slice(0, 160),
        errorName: error instanceof Error ? error.name : typeof error,
        errorMessage: (error instanceof Error ? error.message : String(error)).slice(0, 280),
        isQuota: error instanceof ResearchQuotaAdmitError,
      });
    if (error instanceof ResearchQuotaAdmitError)
      return {
        ...base,
        ok: false,
        content: '',
        error: error.message,
        researchQuotaError: error.code,
        researchQuotaRetryAfterMs: error.retryAfterMs,
        researchQuotaStatus: error.quota,
      };
    return {
      ...base,
      ok: false,
      content: '',
      error: describeRequestFailure(`Agent worker (${worker.role})`, error),
    };
  }
}

export async function run_team_workers(input: {
  workers: readonly PlannedWorker[];
  concurrency: number;
  run: (worker: PlannedWorker) => Promise<WorkerResult>;
  onWorkerProgress?: (progress: WorkerProgress[]) => void;
  onStatus?: (event: StatusEvent) => void;
}): Promise<WorkerResult[]> {
  let progress: WorkerProgress[] = input.workers.map((w) => ({
    id: w.id,
    role: w.role,
    brief: w.brief,
    status: 'pending',
  }));
  const set = (index: number, status: WorkerStatus) => {
    progress = progress.map((entry, i) => (i === index ? { ...entry, status } : entry));
    input.onWorkerProgress?.(progress);
  };
  input.onWorkerProgress?.(progress);
  const results: WorkerResult[] = new Array(input.workers.length);
  let next = 0;
  const runner = async () => {
    while (next < input.workers.length) {
      const index = next++;
      const worker = input.workers[index]!;
      set(index, 'running');
      input.onStatus?.({
        phase: 'agent_worker',
        detail: `${worker.role}: ${worker.brief.slice(0, 120)}`,
      });
      const result = await input.run(worker);
      results[index] = result;
      set(index, result.ok ? 'done' : 'failed');
    }
  };
  const runners = Math.max(1, Math.min(input.concurrency, input.workers.length));
  await Promise.all(Array.from({ length: runners }, runner));
  return results;
}
