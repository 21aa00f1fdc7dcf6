import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '@/testing/fakeShell';
import { installFakeGateway, json } from '@/testing/fakeGateway';
import { setHostedSessionActive, setStoredCsrfToken } from '@/auth/tokenStorage';
import { startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import { fetchUrlContent, fileNameOfUrl, html_to_text, run_fetch_url_tool } from './urlFetch';

// Pages are addressed as http://pages.example (port 80, so the page's fetch rule lets them
// through) and reach the loopback server through this transport.
let pages: LoopbackServer;
const SITE = 'http://pages.example';
const viaLoopback: typeof fetch = (input, init) =>
  fetch(String(input).replace(SITE, pages.url), init);

beforeAll(async () => {
  const hop = (n: number) => (_req: unknown, res: import('node:http').ServerResponse) =>
    res.writeHead(302, { Location: n === 0 ? '/page' : `/hop${n - 1}` }).end();
  pages = await startLoopbackServer({
    'GET /page': (_r, res) =>
      res
        .writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
        .end('<html><script>x()</script><p>Hello &amp; welcome</p><div>next</div></html>'),
    'GET /plain': (_r, res) => res.writeHead(200, { 'Content-Type': 'text/plain' }).end('abcdef'),
    'GET /octet-html': (_r, res) =>
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end('  <html>doc</html>'),
    'GET /octet': (_r, res) =>
      res
        .writeHead(200, { 'Content-Type': 'application/octet-stream' })
        .end(Buffer.from([1, 2, 3])),
    'GET /declared-big': (_r, res) => {
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': String(9_000_000) });
      res.write('x');
    },
    'GET /streamed-big': (_r, res) => {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.write('x'.repeat(600));
      res.write('x'.repeat(600));
      res.end();
    },
    'GET /slow': (_r, res) => {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.write('partial');
    },
    'GET /missing': (_r, res) => res.writeHead(404).end(),
    'GET /to-private': (_r, res) => res.writeHead(301, { Location: 'http://10.0.0.7/admin' }).end(),
    'GET /no-location': (_r, res) => res.writeHead(302).end(),
    ...Object.fromEntries([0, 1, 2, 3, 4, 5].map((n) => [`GET /hop${n}`, hop(n)])),
  });
});

afterAll(() => pages.close());

describe('page route against a loopback page server', () => {
  it.each([
    ['html to text', '/page', { plainText: 'Hello & welcome next', contentType: 'text/html' }],
    ['plain text cut to the limit', '/plain', { plainText: 'abcd', contentType: 'text/plain' }],
    [
      'octet-stream that is html',
      '/octet-html',
      { plainText: 'doc', contentType: 'application/octet-stream' },
    ],
    ['five redirects followed', '/hop4', { plainText: 'Hello & welcome next' }],
    ['a sixth redirect refused', '/hop5', { error: 'redirect_blocked' }],
    ['redirect to a private host', '/to-private', { error: 'url_not_allowed' }],
    ['redirect without location', '/no-location', { error: 'redirect_blocked' }],
    ['declared length over the limit', '/declared-big', { error: 'response_too_large' }],
    ['404', '/missing', { error: 'http_404' }],
  ])('%s', async (_name, path, expected) => {
    const result = await fetchUrlContent({
      url: `${SITE}${path}`,
      fetchImpl: viaLoopback,
      maxPlainTextChars: 4,
      ...(path === '/page' || path === '/hop4' || path === '/octet-html'
        ? { maxPlainTextChars: 100 }
        : {}),
    });
    expect(result).toMatchObject(expected);
  });

  it('stops a streamed body at the first chunk past the limit', async () => {
    const result = await fetchUrlContent({
      url: `${SITE}/streamed-big`,
      fetchImpl: viaLoopback,
      maxBytes: 1000,
    });
    expect(result.error).toBe('response_too_large');
  });

  it('returns bytes for a binary body', async () => {
    const result = await fetchUrlContent({ url: `${SITE}/octet`, fetchImpl: viaLoopback });
    expect(Array.from(result.bytes!)).toEqual([1, 2, 3]);
    expect(result.plainText).toBeNull();
  });

  it('gives timeout for a body that never ends', async () => {
    const result = await fetchUrlContent({
      url: `${SITE}/slow`,
      fetchImpl: viaLoopback,
      timeoutMs: 150,
    });
    expect(result.error).toBe('timeout');
  });

  it.each([
    ['http://example.com:8080/', true],
    ['http://10.1.1.1/', false],
    ['https://a:b@example.com/', true],
    ['ftp://example.com/', true],
    ['http://host.internal/', false],
  ])('refuses %s without a request', async (url, allowPrivate) => {
    const before = pages.requests.length;
    expect(
      (await fetchUrlContent({ url, allowPrivateFetch: allowPrivate, fetchImpl: viaLoopback }))
        .error,
    ).toBe('url_not_allowed');
    expect(pages.requests.length).toBe(before);
  });
});

describe('host route', () => {
  it('passes the limits to the guarded GET and keeps its guard codes', async () => {
    const shell = installFakeShell({
      kiv_client_http_get: ({ req }) => {
        const url = (req as { url: string }).url;
        if (url.endsWith('/blocked')) throw new Error('url_not_allowed');
        if (url.endsWith('/down')) throw new Error('could not connect');
        return {
          status: 200,
          contentType: 'text/html; charset=utf-8',
          bodyBase64: btoa('<b>hi</b>'),
        };
      },
    });
    const ok = await fetchUrlContent({ url: 'https://example.com/a', maxBytes: 10, timeoutMs: 20 });
    expect(ok).toMatchObject({ plainText: 'hi', contentType: 'text/html', fileName: 'a' });
    expect(shell.calls[0]!.args.req).toEqual({
      url: 'https://example.com/a',
      maxBytes: 10,
      timeoutMs: 20,
      allowPrivate: false,
    });
    expect((await fetchUrlContent({ url: 'https://example.com/blocked' })).error).toBe(
      'url_not_allowed',
    );
    expect((await fetchUrlContent({ url: 'https://example.com/down' })).error).toBe(
      'device_blocked',
    );
  });
});

describe('gateway route', () => {
  it.each([
    [{ ok: false, error: 'tools_fetch_url_disabled' }, 200, { error: 'gateway_fetch_failed' }],
    [{ ok: false, error: 'http_500' }, 200, { error: 'http_500' }],
    [{}, 401, { error: 'unauthorized' }],
    [
      { ok: true, text: 'body text', contentType: 'text/html', fileName: 'f.html' },
      200,
      { plainText: 'body text', fileName: 'f.html' },
    ],
    [{ ok: true, bytesBase64: btoa('ab') }, 200, { contentType: '' }],
    [{ ok: true }, 200, { error: 'empty_content' }],
  ])('reply %j status %s', async (reply, status, expected) => {
    window.localStorage.setItem('quorvel.auth.apiBaseUrl', 'https://gateway.example');
    setHostedSessionActive(true);
    setStoredCsrfToken('csrf-1');
    const gateway = installFakeGateway({ 'POST /api/tools/fetch-url': () => json(reply, status) });
    const result = await fetchUrlContent({ url: 'https://example.org/doc' });
    expect(result).toMatchObject(expected);
    expect(gateway.requests[0]!.body).toEqual({ url: 'https://example.org/doc' });
    expect(gateway.requests[0]!.headers['X-CSRF-Token']).toBe('csrf-1');
    vi.unstubAllGlobals();
  });
});

describe('fetch tool and helpers', () => {
  it('answers empty_url without a request', async () => {
    expect(await run_fetch_url_tool({ url: '  ' }, {})).toEqual({
      content: '{"error":"empty_url"}',
    });
  });

  it('reports progress and formats the page', async () => {
    const progress: string[] = [];
    const ok = await run_fetch_url_tool(
      { url: `${SITE}/page` },
      { fetchImpl: viaLoopback, onUrlFetchProgress: (e) => progress.push(e[0]!.status) },
    );
    expect(ok.content).toBe(`# Fetched page\n\nURL: ${SITE}/page\n\nHello & welcome next`);
    const failed = await run_fetch_url_tool(
      { url: `${SITE}/missing` },
      { fetchImpl: viaLoopback, onUrlFetchProgress: (e) => progress.push(e[0]!.status) },
    );
    expect(JSON.parse(failed.content)).toEqual({ error: 'http_404', url: `${SITE}/missing` });
    const binary = await run_fetch_url_tool({ url: `${SITE}/octet` }, { fetchImpl: viaLoopback });
    expect(binary.content.startsWith('# Fetched page')).toBe(true);
    expect(progress).toEqual(['fetching', 'ok', 'fetching', 'failed']);
  });

  it.each([
    ['<style>a{}</style>A<br/>B<!-- c -->&NBSP;&lt;x&gt;&quot;&#39;', 100, 'A B <x>"\''],
    ['<p>one</p><p>two</p>', 5, 'one …'],
  ])('html_to_text %s', (html, max, expected) => {
    expect(html_to_text(html, max)).toBe(expected);
  });

  it.each([
    ['https://x.example/a/b%20c.pdf', 'b c.pdf'],
    ['https://x.example/', 'fetched'],
    ['nonsense', 'fetched'],
  ])('fileName of %s', (url, expected) => {
    expect(fileNameOfUrl(url)).toBe(expected);
  });
});
