// One search query against the configured provider: a search API the device calls itself
// (client mode) or the gateway's search endpoint (server mode). Queries are redacted by the
// caller's tool (run_web_search_tool) and again here, so nothing unredacted leaves.
import { hostKivHttpPost } from '@/channel/hostKivHttp';
import { clientVersionRequestHeaders } from '@/gateway/clientVersion';
import { describeRequestFailure } from '@/gateway/requestFailure';
import { invokeWithAbort } from '@/shell/hostBridge';
import { isDesktopShell } from '@/shell/platform';
import { gatewayAuth, gatewayUrl, isAbsoluteHttpUrl } from './gatewayAuth';
import { is_loopback_host } from './privateHosts';
import { redact_search_text } from './redaction';
import { format_search_results, parse_search_hits, type SearchHit } from './searchHits';
import type { SearchSettings } from './searchSettings';
import { expandBody, expandGetUrl, expandHeaders } from './searchTemplates';
import {
  loggableUrl,
  sendDebugDetail,
  sendDebugMilestone,
  sendDebugPipeline,
} from './sendDebugLog';
import { decodeBase64 } from './urlFetch';
import { assert_client_search_url } from './urlGuard';

interface RawReply {
  status: number;
  body: string;
}

class ProviderHttpError extends Error {}

function throwIfAborted(signal?: AbortSignal): void {
  if (signal?.aborted) {
    const error = new Error('Aborted');
    error.name = 'AbortError';
    throw error;
  }
}

function decodeBase64Utf8(base64: string): string {
  return new TextDecoder('utf-8').decode(decodeBase64(base64));
}

/** Runs a transport call; a failure other than cancellation becomes the labelled network error. */
async function labelled<T>(label: string, call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (error) {
    if ((error as Error)?.name === 'AbortError') throw error;
    throw new Error(describeRequestFailure(label, error));
  }
}

function browserRequest(url: string, init: RequestInit, label: string): Promise<RawReply> {
  return labelled(label, async () => {
    const response = await fetch(url, init);
    return { status: response.status, body: await response.text() };
  });
}

async function hostGet(
  url: string,
  headers: Record<string, string>,
  signal: AbortSignal | undefined,
  label: string,
): Promise<RawReply> {
  let host = '';
  try {
    host = new URL(url).hostname;
  } catch {
    // the guard below refuses it
  }
  return labelled(label, async () => {
    const reply = await invokeWithAbort<{ status: number; bodyBase64: string }>(
      'kiv_client_http_get',
      { req: { url, headers, timeoutMs: 15000, allowPrivate: is_loopback_host(host) } },
      signal,
    );
    return { status: reply.status, body: decodeBase64Utf8(reply.bodyBase64 ?? '') };
  });
}

async function hostPost(
  url: string,
  headers: Record<string, string>,
  body: string,
  signal: AbortSignal | undefined,
  label: string,
): Promise<RawReply> {
  throwIfAborted(signal);
  return labelled(label, async () => {
    const reply = await hostKivHttpPost({ url, headers, body });
    return { status: reply.status, body: reply.body };
  });
}

function readHits(reply: RawReply, prefix: string): SearchHit[] {
  if (reply.status < 200 || reply.status > 299) {
    const excerpt = reply.body.trim().slice(0, 200);
    throw new ProviderHttpError(
      `${prefix} returned HTTP ${reply.status}${excerpt ? ` — ${excerpt}` : ''}`,
    );
  }
  let json: unknown;
  try {
    json = JSON.parse(reply.body);
  } catch {
    throw new ProviderHttpError(`${prefix} response was not valid JSON.`);
  }
  return parse_search_hits(json);
}

function hasHeader(headers: Record<string, string>, name: string): boolean {
  const lower = name.toLowerCase();
  return Object.keys(headers).some((key) => key.toLowerCase() === lower);
}

export async function run_client_search(
  rawQuery: string,
  settings: SearchSettings,
  signal?: AbortSignal,
): Promise<SearchHit[]> {
  const query = redact_search_text(rawQuery);
  const template = settings.clientSearchUrl.trim();
  if (!template) return [];
  const method = settings.clientSearchHttpMethod === 'GET' ? 'GET' : 'POST';
  assert_client_search_url(template, method);
  const apiKey = settings.clientSearchApiKey;
  const headers = expandHeaders(settings.clientSearchHeadersJson, apiKey, settings.clientSearchAux);
  let reply: RawReply;
  if (method === 'GET') {
    const url = expandGetUrl(template, query, apiKey, settings.clientSearchAux);
    sendDebugMilestone('Issued web search HTTP request (GET).');
    sendDebugDetail('7_client_search_http', {
      method,
      url: loggableUrl(url, apiKey),
      queryLength: query.length,
    });
    sendDebugPipeline('http_client_search', { method, queryLength: query.length });
    reply =
      isDesktopShell() && isAbsoluteHttpUrl(url)
        ? await hostGet(url, headers, signal, 'Web search (GET)')
        : await browserRequest(url, { method: 'GET', headers, signal }, 'Web search (GET)');
  } else {
    if (!hasHeader(headers, 'Content-Type')) headers['Content-Type'] = 'application/json';
    const body = expandBody(
      settings.clientSearchBodyTemplate,
      query,
      apiKey,
      settings.clientSearchAux,
    );
    sendDebugMilestone('Issued web search HTTP request (POST).');
    sendDebugDetail('7_client_search_http', {
      method,
      url: loggableUrl(template, apiKey),
      bodyLength: body.length,
    });
    sendDebugPipeline('http_client_search', { method, bodyLength: body.length });
    reply =
      isDesktopShell() && isAbsoluteHttpUrl(template)
        ? await hostPost(template, headers, body, signal, 'Web search (POST)')
        : await browserRequest(
            template,
            { method: 'POST', headers, body, signal },
            'Web search (POST)',
          );
  }
  return readHits(reply, 'Web search');
}

export function serverSearchUrl(settings: SearchSettings): string {
  const configured = settings.serverSearchUrl.trim();
  if (configured) return configured;
  if (settings.mode !== 'server') return '';
  return gatewayUrl('/api/search');
}

export async function run_server_search(
  rawQuery: string,
  settings: SearchSettings,
  signal?: AbortSignal,
): Promise<SearchHit[]> {
  const query = redact_search_text(rawQuery);
  const url = serverSearchUrl(settings);
  if (!url) return [];
  const auth = await gatewayAuth(
    settings.serverSearchAuthHeader.trim() || settings.serverOrchestratorAuthHeader.trim(),
  );
  const headers = {
    'Content-Type': 'application/json',
    ...clientVersionRequestHeaders(),
    ...auth.headers,
  };
  const body = JSON.stringify({ query });
  sendDebugMilestone('Issued POST web search request to server search endpoint.');
  sendDebugDetail('7_server_search_http', { url, queryLength: query.length });
  sendDebugPipeline('http_server_search', { queryLength: query.length });
  const reply =
    isDesktopShell() && isAbsoluteHttpUrl(url)
      ? await hostPost(url, headers, body, signal, 'Server search')
      : await browserRequest(
          url,
          { method: 'POST', headers, body, signal, credentials: auth.credentials },
          'Server search',
        );
  return readHits(reply, 'Server search');
}

export type QueryStatus = 'pending' | 'searching' | 'done' | 'failed';
export interface QueryProgress {
  query: string;
  status: QueryStatus;
}

export interface WebSearchToolOptions {
  settings: SearchSettings;
  preferClient?: boolean;
  signal?: AbortSignal;
  onQueryProgress?: (entries: QueryProgress[]) => void;
}

export interface WebSearchToolResult {
  content: string;
  hits: SearchHit[];
}

export async function run_web_search_tool(
  args: { query: string; count?: unknown },
  options: WebSearchToolOptions,
): Promise<WebSearchToolResult> {
  const query = redact_search_text((args.query ?? '').trim());
  if (!query) return { content: JSON.stringify({ error: 'empty_query' }), hits: [] };
  const count =
    typeof args.count === 'number' && Number.isFinite(args.count)
      ? Math.min(10, Math.max(1, Math.floor(args.count)))
      : 8;
  const report = (status: QueryStatus) => options.onQueryProgress?.([{ query, status }]);
  report('searching');
  try {
    const { settings } = options;
    const useClient = options.preferClient === true || settings.mode !== 'server';
    const found = useClient
      ? await run_client_search(query, settings, options.signal)
      : await run_server_search(query, settings, options.signal);
    const hits = found.slice(0, count).map((hit, index) => ({ ...hit, refIndex: index + 1 }));
    report(hits.length > 0 ? 'done' : 'failed');
    if (hits.length === 0)
      return { content: JSON.stringify({ error: 'no_hits', query }), hits: [] };
    const content = format_search_results(hits, settings) || JSON.stringify({ query, hits });
    return { content, hits };
  } catch (error) {
    if ((error as Error)?.name === 'AbortError') throw error;
    report('failed');
    const detail = error instanceof Error ? error.message : String(error);
    return { content: JSON.stringify({ error: 'search_failed', detail, query }), hits: [] };
  }
}
