// The page's own search pipeline: rate limit, result cache, parallel provider calls,
// de-duplicated hits, research page enrichment and the context block for the model.
import { logFailure } from '@/diagnostics/failureLog';
import { redact_search_text } from '../redaction';
import {
  cap_context,
  format_search_results,
  merge_search_hits,
  type SearchHit,
} from '../searchHits';
import { run_client_search, run_server_search, type QueryProgress } from '../searchProviders';
import type { SearchSettings } from '../searchSettings';
import { sendDebugPipeline } from '../sendDebugLog';
import { fetchUrlContent, html_to_text } from '../urlFetch';
import { is_fetchable_url } from '../urlGuard';
import type { StatusEvent } from './orchestrator';

export type AugmentationReason =
  'disabled' | 'rate_limit' | 'fetch_failed' | 'no_hits' | 'research_pages_downgraded';

export interface SearchAugmentation {
  skipped: boolean;
  reason?: AugmentationReason;
  contextBlock: string;
  queriesUsed: string[];
  hits: SearchHit[];
  error?: string;
  researchPagesAttempted?: number;
  researchPagesFetched?: number;
}

export const RESEARCH_PAGES = {
  max: 8,
  workers: 4,
  maxBytes: 512000,
  maxChars: 24000,
  timeoutMs: 12000,
  fullTextCap: 96000,
  snippetCap: 12000,
} as const;

// ---- rate limit and cache -----------------------------------------------------------------

const limiters = new Map<number, number[]>();

/** One sliding 60 s window per distinct limit; true when the call is admitted. */
export function admitSearchCall(perMinute: number, nowMs: number = Date.now()): boolean {
  const limit = Math.max(1, Math.floor(perMinute) || 1);
  const window = (limiters.get(limit) ?? []).filter((t) => nowMs - t < 60_000);
  if (window.length >= limit) {
    limiters.set(limit, window);
    return false;
  }
  window.push(nowMs);
  limiters.set(limit, window);
  return true;
}

interface CacheEntry {
  expires: number;
  value: SearchAugmentation;
}
const MAX_CACHE_ENTRIES = 96;
const cache = new Map<string, CacheEntry>();

function cacheGet(key: string, nowMs: number): SearchAugmentation | null {
  const entry = cache.get(key);
  if (!entry) return null;
  if (entry.expires <= nowMs) {
    cache.delete(key);
    return null;
  }
  return entry.value;
}

function cachePut(key: string, value: SearchAugmentation, ttlMinutes: number, nowMs: number): void {
  const ttl = Math.min(2 * 3600_000, Math.max(15_000, ttlMinutes * 60_000));
  cache.delete(key);
  cache.set(key, { expires: nowMs + ttl, value });
  while (cache.size > MAX_CACHE_ENTRIES) cache.delete(cache.keys().next().value!);
}

export function resetSearchPipelineStateForTests(): void {
  limiters.clear();
  cache.clear();
}

// ---- research enrichment ----------------------------------------------------------------

export interface EnrichOutcome {
  augmentation: SearchAugmentation;
  pagesAttempted: number;
  pagesFetched: number;
}

export async function enrich_research_hits(input: {
  hits: SearchHit[];
  queries: string[];
  settings: SearchSettings;
  signal?: AbortSignal;
  allowPrivateFetch?: boolean;
  onStatus?: (event: StatusEvent) => void;
  fetchImpl?: typeof fetch;
}): Promise<EnrichOutcome> {
  const hits = input.hits.map((hit, index) => ({ ...hit, refIndex: hit.refIndex ?? index + 1 }));
  const candidates = hits
    .filter((hit) => !hit.fullText && (input.allowPrivateFetch || is_fetchable_url(hit.url, false)))
    .slice(0, RESEARCH_PAGES.max);
  let next = 0;
  let fetched = 0;
  const worker = async () => {
    while (next < candidates.length) {
      const hit = candidates[next++]!;
      if (input.signal?.aborted) return;
      input.onStatus?.({ phase: 'fetch_page', detail: hit.title || hit.url });
      const page = await fetchUrlContent({
        url: hit.url,
        signal: input.signal,
        allowPrivateFetch: input.allowPrivateFetch,
        maxBytes: RESEARCH_PAGES.maxBytes,
        timeoutMs: RESEARCH_PAGES.timeoutMs,
        maxPlainTextChars: RESEARCH_PAGES.maxChars,
        fetchImpl: input.fetchImpl,
      });
      if (page.error) continue;
      let text = page.plainText ?? (page.bytes ? new TextDecoder().decode(page.bytes) : '');
      if (!page.plainText && text.trimStart().startsWith('<'))
        text = html_to_text(text, RESEARCH_PAGES.maxChars);
      text = text.trim();
      if (!text) continue;
      hit.fullText =
        text.length > RESEARCH_PAGES.maxChars
          ? `${text.slice(0, RESEARCH_PAGES.maxChars - 1)}…`
          : text;
      fetched += 1;
    }
  };
  await Promise.all(Array.from({ length: RESEARCH_PAGES.workers }, worker));
  if (input.signal?.aborted) {
    const error = new Error('Aborted');
    error.name = 'AbortError';
    throw error;
  }
  input.onStatus?.({ phase: 'process_pages' });
  const attempted = candidates.length;
  for (const hit of hits) hit.fetchOk = Boolean(hit.fullText) || attempted === 0;
  const full = fetched > 0;
  const markdown = format_search_results(hits, {
    injectMode: full ? 'full_text' : 'snippets_markdown',
    maxSnippetChars: full ? 2400 : input.settings.maxSnippetChars,
  });
  const downgraded =
    attempted > 0 && fetched === 0 && hits.some((hit) => hit.snippet.trim() !== '');
  return {
    augmentation: {
      skipped: false,
      ...(downgraded ? { reason: 'research_pages_downgraded' as const } : {}),
      contextBlock: cap_context(
        markdown,
        full ? RESEARCH_PAGES.fullTextCap : RESEARCH_PAGES.snippetCap,
      ),
      queriesUsed: input.queries,
      hits,
      researchPagesAttempted: attempted,
      researchPagesFetched: fetched,
    },
    pagesAttempted: attempted,
    pagesFetched: fetched,
  };
}

// ---- the pipeline -------------------------------------------------------------------------

export interface SearchAugmentationRequest {
  userText: string;
  settings: SearchSettings;
  signal?: AbortSignal;
  forceSearch?: boolean;
  prefetchedQueries: string[];
  researchMode?: boolean;
  allowPrivateFetch?: boolean;
  onStatus?: (event: StatusEvent) => void;
  onSearchQueryProgress?: (entries: QueryProgress[]) => void;
  onProgress?: (phase: string, detail: string) => void;
  fetchImpl?: typeof fetch;
  now?: () => number;
}

function log(name: string, data: Record<string, unknown>, warn = false): void {
  const line = `[Quorvel/search] ${name} ${JSON.stringify(data)}`;
  if (warn) logFailure(`search: ${name}`, JSON.stringify(data));
  else console.log(line);
}

export async function runSearchAugmentation(
  request: SearchAugmentationRequest,
): Promise<SearchAugmentation> {
  const now = request.now ?? Date.now;
  const research = Boolean(request.researchMode);
  const settings: SearchSettings = research
    ? {
        ...request.settings,
        injectMode: 'full_text',
        parallelQueryCount: 6,
        maxInjectChars: Math.max(request.settings.maxInjectChars, 96000),
      }
    : request.settings;
  log('search.pipeline.start', { research, mode: settings.mode });
  const empty = (reason: AugmentationReason): SearchAugmentation => ({
    skipped: true,
    reason,
    contextBlock: '',
    queriesUsed: [],
    hits: [],
  });
  if (settings.mode === 'off') return empty('disabled');
  if (request.forceSearch) log('search.expert_force', {});
  if (!admitSearchCall(settings.rateLimitPerMinute, now())) {
    log('search.rate_limited', { perMinute: settings.rateLimitPerMinute }, true);
    return empty('rate_limit');
  }
  const prefetched = request.prefetchedQueries.map((q) => q.trim()).filter(Boolean);
  const queries = prefetched.slice(0, settings.parallelQueryCount);
  request.onProgress?.('expert_prep', `${queries.length} prefetched`);
  log('search.prefetched_queries', { count: queries.length });
  const key = JSON.stringify([
    settings.mode,
    settings.clientSearchHttpMethod,
    settings.clientSearchUrl,
    settings.clientSearchAux,
    settings.clientSearchHeadersJson,
    settings.serverSearchUrl,
    Boolean(request.forceSearch),
    research,
    settings.parallelQueryCount,
    settings.injectMode,
    settings.maxInjectChars,
    prefetched,
    queries,
  ]);
  const cached = cacheGet(key, now());
  if (cached) {
    request.onProgress?.('cache_hit', String(cached.hits.length));
    log('search.cache_hit', { hits: cached.hits.length });
    return cached;
  }
  request.onProgress?.(
    'fetching',
    `${queries.length} ${queries.length === 1 ? 'query' : 'queries'}`,
  );
  const progress: QueryProgress[] = queries.map((query) => ({ query, status: 'searching' }));
  const report = () => request.onSearchQueryProgress?.(progress.map((p) => ({ ...p })));
  report();
  let firstFailure: string | undefined;
  const lists = await Promise.all(
    queries.map(async (query, index) => {
      const redacted = redact_search_text(query);
      request.onStatus?.({ phase: 'search_query', detail: redacted });
      try {
        const hits =
          settings.mode === 'server'
            ? await run_server_search(redacted, settings, request.signal)
            : await run_client_search(redacted, settings, request.signal);
        progress[index] = { query, status: 'done' };
        report();
        return hits;
      } catch (error) {
        if ((error as Error)?.name === 'AbortError') throw error;
        const message = error instanceof Error ? error.message : String(error);
        firstFailure ??= message;
        progress[index] = { query, status: 'failed' };
        report();
        log('search.query_failed', { index, error: message.slice(0, 220) }, true);
        return [];
      }
    }),
  );
  const hits = merge_search_hits(lists);
  if (research && hits.length > 0) {
    const { augmentation } = await enrich_research_hits({
      hits,
      queries,
      settings,
      signal: request.signal,
      allowPrivateFetch: request.allowPrivateFetch,
      onStatus: request.onStatus,
      fetchImpl: request.fetchImpl,
    });
    cachePut(key, augmentation, settings.cacheTtlMinutes, now());
    log('search.pipeline.done', { hits: hits.length, research });
    return augmentation;
  }
  const markdown = format_search_results(hits, settings);
  const augmentation: SearchAugmentation = {
    skipped: false,
    ...(hits.length === 0
      ? { reason: firstFailure ? ('fetch_failed' as const) : ('no_hits' as const) }
      : {}),
    contextBlock: hits.length > 0 ? cap_context(markdown, settings.maxInjectChars) : '',
    queriesUsed: queries,
    hits,
    ...(hits.length === 0 && firstFailure ? { error: firstFailure } : {}),
  };
  cachePut(key, augmentation, settings.cacheTtlMinutes, now());
  if (hits.length === 0 && firstFailure) request.onProgress?.('error', firstFailure.slice(0, 220));
  else request.onProgress?.('done', String(hits.length));
  sendDebugPipeline('outcome_summary', {
    hits: hits.length,
    queries: queries.length,
    failed: Boolean(firstFailure),
  });
  log('search.pipeline.done', { hits: hits.length, research });
  return augmentation;
}

export function injected_context(augmentation: SearchAugmentation | null | undefined): string {
  if (!augmentation || augmentation.skipped || augmentation.hits.length === 0) return '';
  if (
    augmentation.reason === 'fetch_failed' ||
    augmentation.reason === 'no_hits' ||
    augmentation.reason === 'rate_limit'
  )
    return '';
  return augmentation.contextBlock.trim();
}
