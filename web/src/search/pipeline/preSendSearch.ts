// The search step a send runs before the model answers when the model does not get the web
// tools itself: skip rules, decide, consent and query preparation, the optional query review,
// then the gateway's orchestrator (server mode) or the page's own pipeline.
import type { TranslationKey } from '@/locales/en';
import type { SearchHit } from '../searchHits';
import { format_search_results } from '../searchHits';
import type { QueryProgress } from '../searchProviders';
import type { SearchSettings } from '../searchSettings';
import { sendDebugDetail, sendDebugMilestone, sendDebugPipeline } from '../sendDebugLog';
import { userTextPreview, type QueriesPreviewPrompt } from '../toolLoop';
import { search_quota_alert, type Translate } from './admission';
import { prepare_search_queries, type ConsentPrompt } from './consent';
import { classify_trivial_message, decide_web_search, isContinueReplyMessage } from './decide';
import {
  call_search_orchestrator,
  type OrchestratorResult,
  type StatusEvent,
} from './orchestrator';
import {
  enrich_research_hits,
  injected_context,
  runSearchAugmentation,
  type SearchAugmentation,
} from './searchAugmentation';

export interface PreSendResult {
  augmentation: SearchAugmentation | null;
  injected: string;
  skippedReason?: string;
  quotaAlert?: { title: string; body: string };
  researchPageFetchAlert?: { title: string; body: string };
  orchestratorMarkdownInjected?: boolean;
}

export interface PreSendRequest {
  userText: string;
  settings: SearchSettings;
  effectiveTier: 'expert' | 'research';
  /** The conversation the message belongs to, oldest first, with the message itself. */
  messages?: readonly { id: string; role: string; content: string }[];
  /** Messages of `messages` that are not part of the conversation (a reply being written). */
  excludeMessageIds?: readonly string[];
  /** The model of the send's model tasks. */
  taskModel?: string | null;
  signal?: AbortSignal;
  conversationId?: string;
  orchestratorUrl?: string;
  orchestratorResolveUrl?: () => Promise<string | null | undefined> | string | null | undefined;
  orchestratorAuthHeader?: string;
  consentPrompt?: ConsentPrompt;
  queriesPreviewPrompt?: QueriesPreviewPrompt;
  onSettingsPatch?: (patch: Partial<SearchSettings>) => void;
  onStatus?: (event: StatusEvent) => void;
  onSendStatus?: (key: TranslationKey) => void;
  onSearchQueryProgress?: (entries: QueryProgress[]) => void;
  allowPrivateFetch?: boolean;
  localInference?: boolean;
  t: Translate;
  fetchImpl?: typeof fetch;
}

const PROGRESS_PHASES: Record<string, string> = {
  prepare: 'process_pages',
  search: 'search_query',
  enrich: 'fetch_page',
  merge: 'process_pages',
  format: 'process_pages',
};

/** Sources named in orchestrator markdown: the numbered result items and the sources list. */
export function sourcesFromMarkdown(markdown: string): SearchHit[] {
  const hits: SearchHit[] = [];
  const seen = new Set<string>();
  const add = (title: string, url: string) => {
    if (seen.has(url)) return;
    seen.add(url);
    hits.push({ title: title.trim(), url, snippet: '' });
  };
  for (const match of markdown.matchAll(/^\s*\d+\.\s+\*\*(.*?)\*\*\s+—\s+(https?:\/\/\S+)/gm))
    add(match[1]!, match[2]!);
  const sources = markdown.split(/\n### Web sources\n/)[1] ?? '';
  for (const match of sources.matchAll(/^\[\d{1,3}\]\s+(.*?)\s+—\s+(https?:\/\/\S+)/gm))
    add(match[1]!, match[2]!);
  for (const match of markdown.matchAll(/\[([^\]]+)\]\((https?:\/\/[^)\s]+)\)/g))
    add(match[1]!, match[2]!);
  return hits.map((hit, index) => ({ ...hit, refIndex: index + 1 }));
}

export function research_page_fetch_alert(
  attempted: number,
  fetched: number,
  hasSnippets: boolean,
  t: Translate,
): { title: string; body: string } | undefined {
  if (attempted === 0 || fetched === attempted) return undefined;
  if (fetched === 0)
    return hasSnippets
      ? {
          title: t('search.researchPageFetch.allFailedDowngradeTitle'),
          body: t('search.researchPageFetch.allFailedDowngradeBody'),
        }
      : {
          title: t('search.researchPageFetch.allFailedTitle'),
          body: t('search.researchPageFetch.allFailedBody'),
        };
  const count = attempted - fetched;
  return {
    title: t('search.researchPageFetch.partialFailedTitle', { count }),
    body: t('search.researchPageFetch.partialFailedBody', { count }),
  };
}

function skipped(reason: string): PreSendResult {
  return { augmentation: null, injected: '', skippedReason: reason };
}

function withAlert(
  augmentation: SearchAugmentation,
  t: Translate,
  extra: Partial<PreSendResult> = {},
): PreSendResult {
  const alert =
    augmentation.researchPagesAttempted !== undefined
      ? research_page_fetch_alert(
          augmentation.researchPagesAttempted,
          augmentation.researchPagesFetched ?? 0,
          augmentation.hits.some((hit) => hit.snippet.trim() !== ''),
          t,
        )
      : undefined;
  return {
    augmentation,
    injected: injected_context(augmentation),
    ...(alert ? { researchPageFetchAlert: alert } : {}),
    ...extra,
  };
}

export async function run_pre_send_search(request: PreSendRequest): Promise<PreSendResult> {
  const research = request.effectiveTier === 'research';
  let settings = request.settings;
  const excluded = new Set(request.excludeMessageIds ?? []);
  sendDebugDetail('0_pre_send_request', {
    conversationId: request.conversationId,
    taskModel: request.taskModel ?? null,
    historyMessages: (request.messages ?? []).filter((m) => !excluded.has(m.id)).length,
    mode: settings.mode,
    tier: request.effectiveTier,
  });
  const local = Boolean(request.localInference);
  if (local && settings.mode !== 'off') settings = { ...settings, mode: 'client' };
  if (settings.mode === 'off') return skipped('disabled');
  const text = request.userText;
  if (isContinueReplyMessage(text)) return skipped('continue_reply');
  const trivial = classify_trivial_message(text);
  if (trivial.trivial) {
    request.onSendStatus?.('status.search.decideSkippedCasual');
    return skipped(
      trivial.reason === 'conversational' ? 'conversational_heuristic' : trivial.reason,
    );
  }
  request.onStatus?.({ phase: 'mode', detail: request.effectiveTier });
  if (settings.decideToSearchEnabled && !settings.previewSearchQueriesBeforeRun) {
    request.onSendStatus?.('status.search.decide');
    const decision = decide_web_search(text, settings);
    if (!decision.search) {
      const casual = ['too_short', 'short_ack', 'conversational_heuristic'].includes(
        decision.reason,
      );
      request.onSendStatus?.(
        casual
          ? 'status.search.decideSkippedCasual'
          : decision.reason === 'creative_heuristic'
            ? 'status.search.decideSkippedCreative'
            : 'status.search.decideSkipped',
      );
      sendDebugMilestone(`Search skipped: ${decision.reason}.`);
      return skipped(decision.reason);
    }
  }
  request.onSendStatus?.(research ? 'status.researchTaskPrep' : 'status.expertTaskPrep');
  const prepared = await prepare_search_queries({
    userText: text,
    settings,
    research,
    consentPrompt: request.consentPrompt,
  });
  if (prepared.settingsPatch) request.onSettingsPatch?.(prepared.settingsPatch);
  if (prepared.queries.length === 0)
    return skipped(
      prepared.skippedByConsent ? 'raw_prompt_consent_denied' : (prepared.reason ?? 'no_queries'),
    );
  sendDebugMilestone(`Final search queries (${prepared.queries.length}).`);
  sendDebugPipeline('queries_ready', { count: prepared.queries.length });
  if (settings.previewSearchQueriesBeforeRun) {
    if (!request.queriesPreviewPrompt) return skipped('preview_prompt_missing');
    const choice = await request.queriesPreviewPrompt({
      queries: prepared.queries,
      tier: request.effectiveTier,
      userTextPreview: userTextPreview(text),
      prepFailed: !prepared.prepOk,
      prepFailureReason: prepared.reason,
    });
    if (choice === 'skip_search') return skipped('preview_skip_search');
    if (choice === 'edit_message') return skipped('preview_edit_message');
  }
  if (settings.mode === 'server' && !local)
    return orchestratorPath(request, settings, prepared.queries);
  const augmentation = await runPagePipeline(request, settings, prepared.queries, research);
  return withAlert(augmentation, request.t);
}

async function runPagePipeline(
  request: PreSendRequest,
  settings: SearchSettings,
  queries: string[],
  research: boolean,
): Promise<SearchAugmentation> {
  const report = (status: QueryProgress['status']) =>
    request.onSearchQueryProgress?.(queries.map((query) => ({ query, status })));
  report('pending');
  const augmentation = await runSearchAugmentation({
    userText: request.userText,
    settings,
    signal: request.signal,
    forceSearch: true,
    prefetchedQueries: queries,
    researchMode: research,
    allowPrivateFetch: request.allowPrivateFetch,
    onStatus: request.onStatus,
    onSearchQueryProgress: request.onSearchQueryProgress,
    fetchImpl: request.fetchImpl,
  });
  report('done');
  sendDebugMilestone(
    augmentation.hits.length > 0
      ? `Fetched ${augmentation.hits.length} web search hit(s).`
      : 'Finished web search: no hits returned from search provider(s).',
  );
  return augmentation;
}

async function orchestratorPath(
  request: PreSendRequest,
  settings: SearchSettings,
  queries: string[],
): Promise<PreSendResult> {
  const research = request.effectiveTier === 'research';
  let progress: QueryProgress[] = queries.map((query) => ({ query, status: 'pending' }));
  request.onSearchQueryProgress?.(progress);
  const outcome = await call_search_orchestrator({
    url: request.orchestratorUrl,
    resolveUrl: request.orchestratorResolveUrl,
    authHeader: request.orchestratorAuthHeader ?? settings.serverOrchestratorAuthHeader,
    userText: request.userText,
    parallelQueryCount: research ? 6 : 3,
    mode: research ? 'research' : 'expert',
    queries,
    signal: request.signal,
    streamProgress: true,
    fetchImpl: request.fetchImpl,
    onStatus: (event) => {
      request.onStatus?.(event);
      if (event.phase === 'search_query' && event.detail !== undefined) {
        const at = queries.indexOf(event.detail);
        if (at >= 0) {
          progress = queries.map((query, i) => ({
            query,
            status: i < at ? 'done' : i === at ? 'searching' : 'pending',
          }));
          request.onSearchQueryProgress?.(progress);
        }
      }
    },
    onProgress: (phase, detail) => {
      const mapped = PROGRESS_PHASES[phase];
      if (!mapped) return;
      const shown =
        phase === 'search' && detail.includes(': ')
          ? detail.slice(detail.indexOf(': ') + 2)
          : detail;
      request.onStatus?.({ phase: mapped, detail: shown });
    },
  });
  // A refused or failed call shows its queries as failed, not as searched.
  const settled = outcome.quotaError || outcome.error !== undefined ? 'failed' : 'done';
  request.onSearchQueryProgress?.(queries.map((query) => ({ query, status: settled })));
  sendDebugDetail('2_expert_orchestrator_outcome', {
    error: outcome.error?.slice(0, 160),
    markdownSize: 'contextMarkdown' in outcome ? (outcome.contextMarkdown?.length ?? 0) : 0,
    queryCount: 'queries' in outcome ? (outcome.queries?.length ?? 0) : 0,
  });
  if (outcome.quotaError)
    return {
      augmentation: null,
      injected: '',
      quotaAlert: search_quota_alert(outcome.quotaError, request.t, {
        retryAfterMs: outcome.retryAfterMs,
        quota: outcome.quota,
      }),
    };
  if (outcome.error !== undefined) throw new Error(outcome.error);
  const result: OrchestratorResult = outcome;
  const markdown = result.contextMarkdown?.trim() ?? '';
  const resultHits = (result.results ?? []).map((hit, index) => ({
    ...hit,
    refIndex: index + 1,
    fetchOk: true,
  }));
  const hits = resultHits.length > 0 ? resultHits : sourcesFromMarkdown(markdown);
  if (research) {
    if (hits.length === 0) return { augmentation: null, injected: '' };
    const { augmentation } = await enrich_research_hits({
      hits,
      queries: result.queries ?? queries,
      settings,
      signal: request.signal,
      allowPrivateFetch: request.allowPrivateFetch,
      onStatus: request.onStatus,
      fetchImpl: request.fetchImpl,
    });
    request.onSendStatus?.('status.search.injecting');
    return withAlert(augmentation, request.t);
  }
  if (markdown) {
    sendDebugMilestone(
      `Standard server search markdown ready for injection (${markdown.length} characters).`,
    );
    const augmentation: SearchAugmentation = {
      skipped: false,
      contextBlock: markdown,
      queriesUsed: result.queries ?? queries,
      hits,
    };
    return {
      augmentation,
      injected: injected_context(augmentation),
      orchestratorMarkdownInjected: true,
    };
  }
  if (resultHits.length > 0) {
    const augmentation: SearchAugmentation = {
      skipped: false,
      contextBlock: format_search_results(resultHits, settings),
      queriesUsed: result.queries ?? queries,
      hits: resultHits,
    };
    return { augmentation, injected: injected_context(augmentation) };
  }
  const next = result.queries && result.queries.length > 0 ? result.queries : queries;
  return withAlert(await runPagePipeline(request, settings, next, false), request.t);
}
