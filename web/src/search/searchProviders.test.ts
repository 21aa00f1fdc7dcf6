import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sendJson, startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import {
  cap_context,
  format_search_results,
  parse_search_hits,
  type SearchHit,
} from './searchHits';
import { run_client_search, run_server_search, run_web_search_tool } from './searchProviders';
import { defaultSearchSettings, type SearchSettings } from './searchSettings';
import { detect_search_preset, SEARCH_PRESETS } from './searchTemplates';

const item = (n: number) => ({ title: `T${n}`, url: `https://example.org/${n}`, snippet: `s${n}` });
const many = (count: number) => Array.from({ length: count }, (_, i) => item(i + 1));

let provider: LoopbackServer;

beforeAll(async () => {
  provider = await startLoopbackServer({
    'POST /results': (_req, res) => sendJson(res, { results: [item(1), item(2)] }),
    'GET /web': (_req, res) =>
      sendJson(res, {
        web: { results: [{ title: 'W', url: 'https://w.example/', description: 'd' }] },
      }),
    'GET /organic': (_req, res) =>
      sendJson(res, { data: { organic_results: [{ title: 'O', link: 'https://o.example/' }] } }),
    'GET /quota': (_req, res) => sendJson(res, { error: 'quota' }),
    'GET /many': (_req, res) => sendJson(res, { hits: many(25) }),
    'POST /broken': (_req, res) => res.writeHead(502).end('  upstream down  '),
    'POST /text': (_req, res) => res.writeHead(200).end('<html>'),
    'POST /api/search': (_req, res) => sendJson(res, { results: [item(9)] }),
  });
});

afterAll(() => provider.close());

function client(patch: Partial<SearchSettings>): SearchSettings {
  return { ...defaultSearchSettings('local'), mode: 'client', ...patch };
}

describe('client provider against a loopback search API', () => {
  it.each([
    ['results array', 'POST', '/results', 2],
    ['web.results', 'GET', '/web?q={{query}}', 1],
    ['data.organic_results with link', 'GET', '/organic?q={{query}}', 1],
    ['an error object', 'GET', '/quota?q={{query}}', 0],
  ])('%s', async (_name, method, path, count) => {
    const hits = await run_client_search(
      'probe',
      client({
        clientSearchUrl: `${provider.url}${path}`,
        clientSearchHttpMethod: method as 'GET',
      }),
    );
    expect(hits).toHaveLength(count);
  });

  it('sends only redacted text, in the URL, the body and the tool query', async () => {
    provider.requests.length = 0;
    const secret =
      'mail ada@example.com card 4111 1111 1111 1111 phone 415-555-0134 ssn 078-05-1120';
    await run_client_search(secret, client({ clientSearchUrl: `${provider.url}/results` }));
    await run_client_search(
      secret,
      client({ clientSearchUrl: `${provider.url}/web?q={{query}}`, clientSearchHttpMethod: 'GET' }),
    );
    await run_web_search_tool(
      { query: secret },
      { settings: client({ clientSearchUrl: `${provider.url}/results` }) },
    );
    expect(provider.requests).toHaveLength(3);
    const seen = provider.requests.map((r) => `${r.query.get('q') ?? ''} ${r.body}`).join('\n');
    for (const leaked of ['ada@example.com', '4111', '415-555', '078-05'])
      expect(seen).not.toContain(leaked);
    expect(seen).toContain('[redacted-email]');
    expect(seen).toContain('[redacted-number]');
    expect(seen).toContain('[redacted-phone]');
    expect(seen).toContain('[redacted-ssn]');
  });

  it('expands templates: key and extra in headers, a body that is not JSON sent as {"q"}', async () => {
    provider.requests.length = 0;
    await run_client_search(
      'quote " here',
      client({
        clientSearchUrl: `${provider.url}/results`,
        clientSearchBodyTemplate: 'q={{query}}',
        clientSearchHeadersJson: '{"X-Key":"{{apiKey}}","X-Extra":"{{extra}}","X-Num":5}',
        clientSearchApiKey: '  k"1  ',
        clientSearchAux: ' eu ',
      }),
    );
    const [request] = provider.requests;
    expect(JSON.parse(request!.body)).toEqual({ q: 'quote " here' });
    expect(request!.headers['x-key']).toBe('k"1');
    expect(request!.headers['x-extra']).toBe('eu');
    expect(request!.headers['x-num']).toBeUndefined();
    expect(request!.headers['content-type']).toBe('application/json');
  });

  it.each([
    [
      'an HTTP error with the body excerpt',
      '/broken',
      'Web search returned HTTP 502 — upstream down',
    ],
    ['a body that is not JSON', '/text', 'Web search response was not valid JSON.'],
  ])('fails on %s', async (_name, path, message) => {
    await expect(
      run_client_search('x', client({ clientSearchUrl: `${provider.url}${path}` })),
    ).rejects.toThrow(message);
  });

  it('refuses a private address before any request', async () => {
    provider.requests.length = 0;
    await expect(
      run_client_search('x', client({ clientSearchUrl: 'http://192.168.0.10/search' })),
    ).rejects.toThrow('client_search_url_blocked:blocked_host');
    expect(provider.requests).toHaveLength(0);
  });

  it('an empty URL gives no hits', async () => {
    expect(await run_client_search('x', client({ clientSearchUrl: ' ' }))).toEqual([]);
  });
});

describe('server provider', () => {
  it('posts {"query"} with the configured credential in the right header', async () => {
    provider.requests.length = 0;
    const settings = {
      ...defaultSearchSettings('remote'),
      serverSearchUrl: `${provider.url}/api/search`,
      serverOrchestratorAuthHeader: 'Bearer abc',
    };
    const hits = await run_server_search('me@x.io news', settings);
    expect(hits).toHaveLength(1);
    expect(JSON.parse(provider.requests[0]!.body)).toEqual({ query: '[redacted-email] news' });
    expect(provider.requests[0]!.headers.authorization).toBe('Bearer abc');
    await run_server_search('q', { ...settings, serverSearchAuthHeader: 'key-1' });
    expect(provider.requests[1]!.headers['x-api-key']).toBe('key-1');
  });

  it('words its errors as the server search', async () => {
    const settings = {
      ...defaultSearchSettings('remote'),
      serverSearchUrl: `${provider.url}/broken`,
    };
    await expect(run_server_search('q', settings)).rejects.toThrow(
      'Server search returned HTTP 502',
    );
  });
});

describe('run_web_search_tool', () => {
  const settings = () =>
    client({ clientSearchUrl: `${provider.url}/many?q={{query}}`, clientSearchHttpMethod: 'GET' });

  it.each([
    ['count 25 keeps 10', 25, 10],
    ['no count keeps 8', undefined, 8],
    ['count 0 keeps 1', 0, 1],
    ['count 2.9 keeps 2', 2.9, 2],
  ])('%s', async (_name, count, expected) => {
    const result = await run_web_search_tool({ query: 'x', count }, { settings: settings() });
    expect(result.hits).toHaveLength(expected);
    expect(result.hits.map((h) => h.refIndex)).toEqual(
      Array.from({ length: expected }, (_, i) => i + 1),
    );
  });

  it('answers empty_query, no_hits and search_failed as content, with progress', async () => {
    expect((await run_web_search_tool({ query: '  ' }, { settings: settings() })).content).toBe(
      '{"error":"empty_query"}',
    );
    const progress: string[] = [];
    const none = await run_web_search_tool(
      { query: 'x' },
      {
        settings: client({
          clientSearchUrl: `${provider.url}/quota?q={{query}}`,
          clientSearchHttpMethod: 'GET',
        }),
        onQueryProgress: (entries) => progress.push(entries[0]!.status),
      },
    );
    expect(JSON.parse(none.content)).toEqual({ error: 'no_hits', query: 'x' });
    expect(progress).toEqual(['searching', 'failed']);
    const failed = await run_web_search_tool(
      { query: 'x' },
      { settings: client({ clientSearchUrl: `${provider.url}/broken` }) },
    );
    expect(JSON.parse(failed.content)).toMatchObject({ error: 'search_failed', query: 'x' });
  });
});

describe('hit parsing and formatting', () => {
  it.each([
    ['array', [item(1)], 1],
    ['message without results', { message: 'nope' }, 0],
    ['message with results', { message: 'ok', results: [item(1)] }, 1],
    ['items', { items: [item(1), 'junk', { title: 'no url' }] }, 1],
    ['documents with body', { documents: [{ url: 'u', body: 'b' }] }, 1],
    ['webPages.value', { webPages: { value: [{ name: 'n', url: 'u', snippet: 's' }] } }, 1],
    ['nothing known', { other: [] }, 0],
  ])('%s', (_name, json, count) => {
    expect(parse_search_hits(json)).toHaveLength(count);
  });

  it('takes title, snippet and full text from their alternative names', () => {
    expect(parse_search_hits([{ name: 'N', link: 'L', content: 'C', text: 'F' }])).toEqual([
      { title: 'N', url: 'L', snippet: 'C', fullText: 'F' },
    ]);
  });

  it('shows at most 12 hits, numbered by position, with cut excerpts', () => {
    const hits: SearchHit[] = many(15).map((h) => ({ ...h, snippet: 'word  '.repeat(100) }));
    const block = format_search_results(hits, {
      injectMode: 'snippets_markdown',
      maxSnippetChars: 20,
    });
    expect(block.startsWith('### Web search results\n_Today')).toBe(true);
    expect(block).toContain('12. **T12** — https://example.org/12');
    expect(block).not.toContain('13. **');
    expect(block).toContain('   word word word word…\n');
    expect(format_search_results([], { injectMode: 'full_text', maxSnippetChars: 5 })).toBe('');
    const full = format_search_results(
      [{ title: '', url: 'u', snippet: 's', fullText: 'abcdefghijklmnop' }],
      {
        injectMode: 'full_text',
        maxSnippetChars: 5,
      },
    );
    expect(full).toContain('1. **Untitled** — u\n   abcdefghi…');
  });

  it('cap_context keeps limit - 80 characters and the truncation line', () => {
    const capped = cap_context('x'.repeat(7000), 6000);
    expect(capped).toBe(`${'x'.repeat(5920)}\n\n…(truncated for context length)`);
    expect(cap_context('short', 6000)).toBe('short');
  });

  it('detects presets', () => {
    expect(detect_search_preset({ ...SEARCH_PRESETS.brave })).toBe('brave');
    expect(
      detect_search_preset({ ...SEARCH_PRESETS.brave_dev_proxy, clientSearchHeadersJson: ' { } ' }),
    ).toBe('brave_dev_proxy');
    expect(detect_search_preset({ ...SEARCH_PRESETS.brave, clientSearchAux: 'x' })).toBe('custom');
  });
});
