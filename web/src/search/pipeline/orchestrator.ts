// The gateway's search orchestrator: one POST that answers with a newline-delimited JSON
// stream (status, progress, result) or with one JSON reply. The user's text is redacted
// before it is sent, as every other outbound query.
import { refreshSessionTokens } from '@/auth/session';
import { FORWARDED_PHASES } from '@/channel/kivStreamConsumer';
import { clientVersionRequestHeaders } from '@/gateway/clientVersion';
import { describeRequestFailure } from '@/gateway/requestFailure';
import { gatewayAuth } from '../gatewayAuth';
import { redact_search_text } from '../redaction';
import type { SearchHit } from '../searchHits';

export const SEARCH_QUOTA_CODES = [
  'expert_quota_exceeded',
  'standard_search_not_allowed',
  'research_quota_exceeded',
  'research_not_allowed',
] as const;
export type SearchQuotaCode = (typeof SEARCH_QUOTA_CODES)[number];

export function isSearchQuotaCode(code: unknown): code is SearchQuotaCode {
  return typeof code === 'string' && (SEARCH_QUOTA_CODES as readonly string[]).includes(code);
}

export const STATUS_PHASES = FORWARDED_PHASES;

export interface StatusEvent {
  phase: string;
  detail?: string;
}

export interface OrchestratorResult {
  contextMarkdown?: string;
  queries?: string[];
  results?: SearchHit[];
  decideSkipped?: string;
}

export type OrchestratorOutcome =
  | (OrchestratorResult & { error?: undefined; quotaError?: undefined })
  | { error: string; quotaError?: undefined }
  | {
      quotaError: SearchQuotaCode;
      retryAfterMs?: number;
      quota?: Record<string, unknown>;
      error: string;
    };

export interface OrchestratorRequest {
  url?: string;
  resolveUrl?: () => Promise<string | null | undefined> | string | null | undefined;
  authHeader?: string;
  userText: string;
  parallelQueryCount: number;
  mode: 'expert' | 'research';
  queries?: string[];
  signal?: AbortSignal;
  streamProgress?: boolean;
  onStatus?: (event: StatusEvent) => void;
  onProgress?: (phase: string, detail: string) => void;
  fetchImpl?: typeof fetch;
}

function normalizeResult(raw: unknown): OrchestratorResult {
  const value = (typeof raw === 'object' && raw !== null ? raw : {}) as Record<string, unknown>;
  const results = Array.isArray(value.results)
    ? value.results
        .filter(
          (r): r is Record<string, unknown> =>
            typeof r === 'object' &&
            r !== null &&
            typeof (r as Record<string, unknown>).title === 'string' &&
            (r as Record<string, unknown>).title !== '' &&
            typeof (r as Record<string, unknown>).url === 'string' &&
            (r as Record<string, unknown>).url !== '',
        )
        .map((r) => ({
          title: r.title as string,
          url: r.url as string,
          snippet: typeof r.snippet === 'string' ? r.snippet : '',
        }))
    : undefined;
  return {
    contextMarkdown: typeof value.contextMarkdown === 'string' ? value.contextMarkdown : undefined,
    queries: Array.isArray(value.queries)
      ? value.queries.filter((q): q is string => typeof q === 'string')
      : undefined,
    results,
    decideSkipped: typeof value.decideSkipped === 'string' ? value.decideSkipped : undefined,
  };
}

function handleLine(line: string, request: OrchestratorRequest): OrchestratorResult | null {
  let event: Record<string, unknown>;
  try {
    event = JSON.parse(line) as Record<string, unknown>;
  } catch {
    return null;
  }
  if (event.type === 'result') return normalizeResult(event.result ?? event);
  if (event.type === 'status' && typeof event.phase === 'string' && STATUS_PHASES.has(event.phase))
    request.onStatus?.({
      phase: event.phase,
      ...(typeof event.detail === 'string' ? { detail: event.detail } : {}),
    });
  if (event.type === 'progress' && typeof event.phase === 'string')
    request.onProgress?.(event.phase, typeof event.detail === 'string' ? event.detail : '');
  return null;
}

function abortError(): Error {
  const error = new Error('Aborted');
  error.name = 'AbortError';
  return error;
}

async function readStream(
  response: Response,
  request: OrchestratorRequest,
): Promise<OrchestratorOutcome> {
  const reader = response.body!.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  for (;;) {
    if (request.signal?.aborted) {
      await reader.cancel().catch(() => undefined);
      throw abortError();
    }
    const { done, value } = await reader.read();
    if (done) break;
    buffer += decoder.decode(value, { stream: true });
    let newline = buffer.indexOf('\n');
    while (newline >= 0) {
      const line = buffer.slice(0, newline).trim();
      buffer = buffer.slice(newline + 1);
      if (line) {
        const result = handleLine(line, request);
        if (result) {
          await reader.cancel().catch(() => undefined);
          return result;
        }
      }
      newline = buffer.indexOf('\n');
    }
  }
  buffer += decoder.decode();
  const rest = buffer.trim();
  if (rest) {
    const result = handleLine(rest, request);
    if (result) return result;
  }
  return { error: 'Standard search server stream ended without a result' };
}

export async function call_search_orchestrator(
  request: OrchestratorRequest,
): Promise<OrchestratorOutcome> {
  const fetchImpl = request.fetchImpl ?? ((input, init) => fetch(input, init));
  if (!request.url && !request.resolveUrl) return {};
  const url = request.url || (await request.resolveUrl?.()) || '';
  if (!url) return { error: 'Standard search server HTTP 400 — {"error":"missing_url"}' };
  const body = JSON.stringify({
    mode: request.mode,
    userText: redact_search_text(request.userText),
    parallelQueryCount: request.parallelQueryCount,
    ...(request.queries && request.queries.length > 0
      ? { queries: request.queries.map((q) => redact_search_text(q)) }
      : {}),
    stream: true,
  });
  try {
    const send = async () => {
      const auth = await gatewayAuth(request.authHeader ?? '');
      const response = await fetchImpl(url, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          ...clientVersionRequestHeaders(),
          ...auth.headers,
        },
        body,
        credentials: auth.sessionAuth ? 'include' : 'same-origin',
        // What the search is about goes to the address asked, never on to a redirect's.
        redirect: 'error',
        signal: request.signal,
      });
      return { response, auth };
    };
    let { response, auth } = await send();
    if (response.status === 401) {
      const retry = auth.sessionAuth ? await refreshSessionTokens().catch(() => false) : true;
      if (retry) ({ response, auth } = await send());
    }
    if (!response.ok) {
      const text = await response.text().catch(() => '');
      if (response.status === 401) return { error: 'search_session_unauthorized' };
      if (response.status === 403 || response.status === 429) {
        let parsed: Record<string, unknown> = {};
        try {
          parsed = JSON.parse(text) as Record<string, unknown>;
        } catch {
          // not a quota answer
        }
        if (isSearchQuotaCode(parsed.error))
          return {
            quotaError: parsed.error,
            error: parsed.error,
            retryAfterMs: typeof parsed.retryAfterMs === 'number' ? parsed.retryAfterMs : undefined,
            quota:
              typeof parsed.quota === 'object' && parsed.quota !== null
                ? (parsed.quota as Record<string, unknown>)
                : undefined,
          };
      }
      const excerpt = text.trim().slice(0, 240);
      return {
        error: `Standard search server HTTP ${response.status}${excerpt ? ` — ${excerpt}` : ''}`,
      };
    }
    const type = response.headers.get('content-type') ?? '';
    if (type.includes('application/x-ndjson') && response.body)
      return await readStream(response, request);
    return normalizeResult(await response.json());
  } catch (error) {
    if ((error as Error)?.name === 'AbortError') throw error;
    const message = error instanceof Error ? error.message : String(error);
    if (/sign in|unauthorized/i.test(message)) return { error: 'search_session_unauthorized' };
    return { error: describeRequestFailure('Standard search server', error) };
  }
}
