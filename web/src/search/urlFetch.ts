// Fetching one public web page as plain text: through the host's guarded GET on the desktop,
// through the gateway's fetch endpoint, or directly from the page, under the page's fetch
// rule (http/https, ports 80/443, no credentials, no private hosts unless allowed).
import { logFailure } from '@/diagnostics/failureLog';
import {
  getStoredAccessToken,
  isHostedSessionActive,
  readCsrfTokenFromDocument,
} from '@/auth/tokenStorage';
import { base64UrlToBytes } from '@/channel/base64url';
import { usesHostedApi } from '@/gateway/apiBase';
import { invokeWithAbort } from '@/shell/hostBridge';
import { isDesktopShell, isHostedWeb } from '@/shell/platform';
import { gatewayUrl } from './gatewayAuth';
import { is_fetchable_url } from './urlGuard';

export type UrlFetchErrorCode =
  | 'url_not_allowed'
  | 'unauthorized'
  | 'gateway_fetch_failed'
  | 'response_too_large'
  | 'empty_content'
  | 'cors_blocked'
  | 'timeout'
  | 'redirect_blocked'
  | 'device_blocked'
  | 'direct_fetch_failed'
  | `http_${number}`;

export interface UrlFetchResult {
  url: string;
  fileName: string;
  contentType: string;
  bytes: Uint8Array | null;
  plainText: string | null;
  error?: string;
}

export interface UrlFetchOptions {
  url: string;
  signal?: AbortSignal;
  allowPrivateFetch?: boolean;
  maxBytes?: number;
  timeoutMs?: number;
  maxPlainTextChars?: number;
  /** The transport of the page and gateway routes (tests point it at a loopback server). */
  fetchImpl?: typeof fetch;
}

export interface UrlFetchProgress {
  url: string;
  displayUrl: string;
  status: 'fetching' | 'ok' | 'failed';
  error?: string;
  charCount?: number;
}

export const DEFAULT_MAX_BYTES = 8 * 1024 * 1024;
export const PRODUCT_WEB_ADDRESS = 'https://quorvel.app';
const USER_AGENT = `Quorvel-ClientTools/1.0 (+${PRODUCT_WEB_ADDRESS})`;

type RouteFailure =
  | 'cors_blocked'
  | 'network_failed'
  | 'http_error'
  | 'timeout'
  | 'redirect_blocked'
  | 'url_not_allowed'
  | 'response_too_large'
  | 'other';

type RouteOutcome =
  | { ok: true; bytes: Uint8Array; contentType: string }
  | { ok: false; failure: RouteFailure; status?: number };

export function fileNameOfUrl(url: string): string {
  try {
    const segments = new URL(url).pathname.split('/').filter(Boolean);
    const last = segments[segments.length - 1];
    if (!last) return 'fetched';
    try {
      return decodeURIComponent(last);
    } catch {
      return last;
    }
  } catch {
    return 'fetched';
  }
}

function mainType(contentType: string | null | undefined): string {
  return (contentType ?? '').split(';')[0]!.trim();
}

export function decodeBase64(base64: string): Uint8Array {
  return base64UrlToBytes(base64);
}

const utf8 = (bytes: Uint8Array) => new TextDecoder('utf-8').decode(bytes);

export function html_to_text(html: string, maxChars: number): string {
  const text = html
    .replace(/<(script|style|noscript)\b[^>]*>[\s\S]*?<\/\1\s*>/gi, ' ')
    .replace(/<!--[\s\S]*?-->/g, ' ')
    .replace(/<br\s*\/?>/gi, '\n')
    .replace(/<\/(p|div)\s*>/gi, '\n')
    .replace(/<[^>]*>/g, ' ')
    .replace(/&nbsp;/gi, ' ')
    .replace(/&lt;/gi, '<')
    .replace(/&gt;/gi, '>')
    .replace(/&quot;/gi, '"')
    .replace(/&#39;/gi, "'")
    .replace(/&amp;/gi, '&')
    .replace(/\s+/g, ' ')
    .trim();
  return text.length > maxChars ? `${text.slice(0, Math.max(0, maxChars - 1))}…` : text;
}

function decodeContent(
  result: UrlFetchResult,
  bytes: Uint8Array,
  contentType: string,
  maxChars: number,
): UrlFetchResult {
  const lower = contentType.toLowerCase();
  if (lower.includes('text/html') || lower.includes('application/xhtml'))
    return { ...result, contentType, plainText: html_to_text(utf8(bytes), maxChars) };
  if (lower.startsWith('text/'))
    return { ...result, contentType, plainText: utf8(bytes).slice(0, maxChars) };
  const decoded = utf8(bytes);
  if (decoded.trimStart().startsWith('<'))
    return {
      ...result,
      contentType: contentType || 'text/html',
      plainText: html_to_text(decoded, maxChars),
    };
  return { ...result, contentType, bytes };
}

// ---- routes -----------------------------------------------------------------------------

async function hostRoute(
  options: Required<Omit<UrlFetchOptions, 'signal' | 'fetchImpl'>> & {
    signal?: AbortSignal;
  },
): Promise<RouteOutcome> {
  try {
    const reply = await invokeWithAbort<{
      status: number;
      contentType?: string | null;
      bodyBase64?: string;
    }>(
      'kiv_client_http_get',
      {
        req: {
          url: options.url,
          maxBytes: options.maxBytes,
          timeoutMs: options.timeoutMs,
          allowPrivate: options.allowPrivateFetch,
        },
      },
      options.signal,
    );
    if (reply.status < 200 || reply.status > 299)
      return { ok: false, failure: 'http_error', status: reply.status };
    return {
      ok: true,
      bytes: decodeBase64(reply.bodyBase64 ?? ''),
      contentType: mainType(reply.contentType),
    };
  } catch (error) {
    if (options.signal?.aborted) return { ok: false, failure: 'timeout' };
    const message = error instanceof Error ? error.message : String(error);
    if (
      message === 'url_not_allowed' ||
      message === 'response_too_large' ||
      message === 'redirect_blocked' ||
      message === 'timeout'
    )
      return { ok: false, failure: message };
    return { ok: false, failure: 'network_failed' };
  }
}

async function readLimited(response: Response, maxBytes: number): Promise<Uint8Array | null> {
  const declared = Number(response.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > maxBytes) {
    await response.body?.cancel().catch(() => undefined);
    return null;
  }
  if (!response.body) return new Uint8Array(await response.arrayBuffer());
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > maxBytes) {
      await reader.cancel().catch(() => undefined);
      return null;
    }
    chunks.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.byteLength;
  }
  return out;
}

function isOtherOrigin(url: string): boolean {
  try {
    return typeof window === 'undefined' || new URL(url).origin !== window.location.origin;
  } catch {
    return true;
  }
}

const MAX_REDIRECTS = 5;

async function pageRoute(
  url: string,
  options: { allowPrivate: boolean; timeoutMs: number; maxBytes: number; signal?: AbortSignal },
  fetchImpl: typeof fetch,
): Promise<RouteOutcome> {
  let current = url;
  for (let attempt = 0; attempt <= MAX_REDIRECTS; attempt += 1) {
    if (!is_fetchable_url(current, options.allowPrivate))
      return { ok: false, failure: 'url_not_allowed' };
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, options.timeoutMs);
    const forward = () => controller.abort();
    options.signal?.addEventListener('abort', forward, { once: true });
    if (options.signal?.aborted) controller.abort();
    try {
      const response = await fetchImpl(current, {
        method: 'GET',
        redirect: 'manual',
        headers: { Accept: '*/*', 'User-Agent': USER_AGENT },
        signal: controller.signal,
      });
      if (response.type === 'opaqueredirect') return { ok: false, failure: 'redirect_blocked' };
      if (response.status >= 300 && response.status <= 399) {
        await response.body?.cancel().catch(() => undefined);
        const location = response.headers.get('location')?.trim();
        if (!location) return { ok: false, failure: 'redirect_blocked' };
        try {
          current = new URL(location, current).toString();
        } catch {
          return { ok: false, failure: 'redirect_blocked' };
        }
        continue;
      }
      if (response.status < 200 || response.status > 299) {
        await response.body?.cancel().catch(() => undefined);
        return { ok: false, failure: 'http_error', status: response.status };
      }
      const bytes = await readLimited(response, options.maxBytes);
      if (!bytes) return { ok: false, failure: 'response_too_large' };
      return { ok: true, bytes, contentType: mainType(response.headers.get('content-type')) };
    } catch (error) {
      if (timedOut || controller.signal.aborted) return { ok: false, failure: 'timeout' };
      if (error instanceof TypeError && isOtherOrigin(current))
        return { ok: false, failure: 'cors_blocked' };
      return { ok: false, failure: 'network_failed' };
    } finally {
      clearTimeout(timer);
      options.signal?.removeEventListener('abort', forward);
    }
  }
  return { ok: false, failure: 'redirect_blocked' };
}

function hasGatewayCredentials(): boolean {
  if (isHostedWeb() && isHostedSessionActive()) return Boolean(readCsrfTokenFromDocument());
  return Boolean(getStoredAccessToken());
}

const GATEWAY_KEPT_CODES = new Set(['url_not_allowed', 'response_too_large', 'unauthorized']);

function gatewayErrorCode(code: unknown, status: number): string {
  if (typeof code !== 'string' || code === '')
    return status === 401 ? 'unauthorized' : 'gateway_fetch_failed';
  if (GATEWAY_KEPT_CODES.has(code) || code.startsWith('http_')) return code;
  return 'gateway_fetch_failed';
}

async function gatewayRoute(
  base: UrlFetchResult,
  signal: AbortSignal | undefined,
  fetchImpl: typeof fetch,
): Promise<UrlFetchResult> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  const cookieSession = isHostedWeb() && isHostedSessionActive();
  if (cookieSession) {
    const csrf = readCsrfTokenFromDocument();
    if (!csrf) return { ...base, error: 'unauthorized' };
    headers['X-CSRF-Token'] = csrf;
  } else {
    const token = getStoredAccessToken();
    if (token) headers.Authorization = `Bearer ${token}`;
  }
  try {
    const response = await fetchImpl(gatewayUrl('/api/tools/fetch-url'), {
      method: 'POST',
      headers,
      body: JSON.stringify({ url: base.url }),
      credentials: isHostedWeb() ? 'include' : 'same-origin',
      cache: 'no-store',
      signal,
    });
    const reply = (await response.json()) as Record<string, unknown>;
    if (!response.ok || reply.ok !== true)
      return { ...base, error: gatewayErrorCode(reply.error, response.status) };
    const fileName =
      typeof reply.fileName === 'string' && reply.fileName ? reply.fileName : base.fileName;
    const contentType = typeof reply.contentType === 'string' ? reply.contentType : '';
    if (typeof reply.text === 'string' && reply.text !== '')
      return { ...base, fileName, contentType, plainText: reply.text };
    if (typeof reply.bytesBase64 === 'string' && reply.bytesBase64 !== '')
      return { ...base, fileName, contentType, bytes: decodeBase64(reply.bytesBase64) };
    return { ...base, fileName, error: 'empty_content' };
  } catch {
    return { ...base, error: 'gateway_fetch_failed' };
  }
}

const FALLBACK_FAILURES = new Set<RouteFailure>([
  'cors_blocked',
  'network_failed',
  'http_error',
  'timeout',
  'redirect_blocked',
]);

function failureCode(outcome: { failure: RouteFailure; status?: number }): string {
  switch (outcome.failure) {
    case 'cors_blocked':
    case 'timeout':
    case 'url_not_allowed':
    case 'response_too_large':
    case 'redirect_blocked':
      return outcome.failure;
    case 'http_error':
      return outcome.status ? `http_${outcome.status}` : 'direct_fetch_failed';
    case 'network_failed':
      return 'device_blocked';
    default:
      return 'direct_fetch_failed';
  }
}

export async function fetchUrlContent(options: UrlFetchOptions): Promise<UrlFetchResult> {
  const url = options.url;
  const allowPrivate = options.allowPrivateFetch ?? false;
  const maxBytes = options.maxBytes ?? DEFAULT_MAX_BYTES;
  const timeoutMs = options.timeoutMs ?? 15000;
  const maxChars = options.maxPlainTextChars ?? 24000;
  const fetchImpl = options.fetchImpl ?? ((input, init) => fetch(input, init));
  const base: UrlFetchResult = {
    url,
    fileName: fileNameOfUrl(url),
    contentType: '',
    bytes: null,
    plainText: null,
  };
  if (!is_fetchable_url(url, allowPrivate)) return { ...base, error: 'url_not_allowed' };

  const gatewayAllowed = () =>
    usesHostedApi() && hasGatewayCredentials() && is_fetchable_url(url, false);
  let outcome: RouteOutcome;
  if (isDesktopShell()) {
    outcome = await hostRoute({
      url,
      allowPrivateFetch: allowPrivate,
      maxBytes,
      timeoutMs,
      maxPlainTextChars: maxChars,
      signal: options.signal,
    });
  } else if (gatewayAllowed() && isOtherOrigin(url)) {
    return gatewayRoute(base, options.signal, fetchImpl);
  } else {
    outcome = await pageRoute(
      url,
      { allowPrivate, timeoutMs, maxBytes, signal: options.signal },
      fetchImpl,
    );
  }
  if (!outcome.ok) {
    if (FALLBACK_FAILURES.has(outcome.failure) && gatewayAllowed())
      return gatewayRoute(base, options.signal, fetchImpl);
    return { ...base, error: failureCode(outcome) };
  }
  return decodeContent(base, outcome.bytes, outcome.contentType, maxChars);
}

// ---- the model's fetch tool ---------------------------------------------------------------

export interface FetchToolOptions {
  signal?: AbortSignal;
  allowPrivateFetch?: boolean;
  research?: boolean;
  onUrlFetchProgress?: (entries: UrlFetchProgress[]) => void;
  fetchImpl?: typeof fetch;
}

export async function run_fetch_url_tool(
  args: { url: string },
  options: FetchToolOptions,
): Promise<{ content: string }> {
  const url = (args.url ?? '').trim();
  if (!url) return { content: JSON.stringify({ error: 'empty_url' }) };
  const report = (entry: Omit<UrlFetchProgress, 'url' | 'displayUrl'>) =>
    options.onUrlFetchProgress?.([{ url, displayUrl: url, ...entry }]);
  report({ status: 'fetching' });
  try {
    const result = await fetchUrlContent({
      url,
      signal: options.signal,
      allowPrivateFetch: options.allowPrivateFetch,
      maxPlainTextChars: 24000,
      timeoutMs: options.research ? 12000 : 15000,
      maxBytes: options.research ? 512000 : DEFAULT_MAX_BYTES,
      fetchImpl: options.fetchImpl,
    });
    if (result.error) {
      report({ status: 'failed', error: result.error });
      return { content: JSON.stringify({ error: result.error, url }) };
    }
    let text = (result.plainText ?? '').trim();
    if (!text && result.bytes) {
      const decoded = utf8(result.bytes);
      text = decoded.trimStart().startsWith('<')
        ? html_to_text(decoded, 24000)
        : decoded.slice(0, 24000);
      text = text.trim();
    }
    if (text) {
      report({ status: 'ok', charCount: text.length });
      return { content: `# Fetched page\n\nURL: ${url}\n\n${text}` };
    }
    report({ status: 'failed', error: 'no_extractable_text' });
    return {
      content: JSON.stringify({
        error: 'no_extractable_text',
        url,
        contentType: result.contentType,
      }),
    };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    logFailure('URL fetch failed', message);
    report({ status: 'failed', error: message });
    return { content: JSON.stringify({ error: 'fetch_failed', detail: message, url }) };
  }
}
