// Web search of the gateway: "/api/search" (server-mode search), "/api/search/orchestrate"
// (pre-send search: a newline-delimited JSON stream of status and progress lines ending in a
// result line, or one JSON reply), "/api/search/admit" (research admission), and
// "/api/tools/fetch-url" (the page fetch of the model's fetch tool). The development gateway
// has no search index: results name the query (example.com addresses). Every query received
// is kept in `ctx.searchLog` (read at GET /__devserver/search-log) so tests can check that
// only redacted text reached the gateway; the search provider stand-in of the same file
// answers each response shape the page accepts and records what it received too.
import { fail, readJson, sendJson } from '../http.js';
import { fetchPage, htmlToText } from '../fetch-page.js';

function resultsFor(query) {
  const q = encodeURIComponent(query);
  return [1, 2, 3].map((n) => ({
    title: `Development result ${n} for "${query}"`,
    url: `https://example.com/search/${n}?q=${q}`,
    snippet: `A result of the local development gateway for "${query}"; no web search happened.`,
  }));
}

function markdownFor(results) {
  return [
    '### Web search results',
    '',
    ...results.flatMap((r, i) => [`${i + 1}. **${r.title}** — ${r.url}`, `   ${r.snippet}`, '']),
  ]
    .join('\n')
    .trim();
}

/** Each response shape the page's hit reader accepts, by name. */
const PROVIDER_SHAPES = {
  results: (hits) => ({ results: hits }),
  hits: (hits) => ({ hits }),
  items: (hits) => ({ items: hits }),
  documents: (hits) => ({ documents: hits.map((h) => ({ url: h.url, title: h.title, body: h.snippet })) }),
  array: (hits) => hits,
  web: (hits) => ({ web: { results: hits.map((h) => ({ title: h.title, url: h.url, description: h.snippet })) } }),
  webPages: (hits) => ({ webPages: { value: hits.map((h) => ({ name: h.title, url: h.url, snippet: h.snippet })) } }),
  organic: (hits) => ({ data: { organic_results: hits.map((h) => ({ title: h.title, link: h.url, snippet: h.snippet })) } }),
  error: () => ({ error: 'quota' }),
};

/** A canned page as the page fetch returns it: HTML read as plain text. */
function cannedPage(target, { contentType = 'text/html', body = '' }) {
  const fileName = new URL(target).pathname.split('/').filter(Boolean).at(-1) ?? 'fetched';
  const text = contentType.includes('html') ? htmlToText(body) : body;
  return { ok: true, contentType, text, fileName };
}

export function register(router, ctx) {
  ctx.searchLog ??= [];
  const record = (endpoint, query) => ctx.searchLog.push({ endpoint, query, at: ctx.now() });

  router.post('/api/search', async (req) => {
    ctx.requireUser(req);
    const body = await readJson(req);
    if (typeof body.query !== 'string' || body.query.trim() === '') fail(400, 'invalid_request', { message: 'query required' });
    record('/api/search', body.query);
    return { results: resultsFor(body.query.trim()) };
  });

  router.post('/api/search/orchestrate', async (req, res, { fault }) => {
    ctx.requireUser(req);
    const body = await readJson(req);
    const text = typeof body.userText === 'string' ? body.userText.trim() : '';
    if (!text) fail(400, 'invalid_request', { message: 'userText required' });
    record('/api/search/orchestrate', text);
    const queries = Array.isArray(body.queries) && body.queries.length ? body.queries.map(String) : [text];
    for (const q of queries) if (q !== text) record('/api/search/orchestrate#queries', q);
    const results = queries.slice(0, Number(body.parallelQueryCount) || 3).flatMap(resultsFor);
    const result = { contextMarkdown: markdownFor(results), queries, results, decideSkipped: '' };
    if (body.stream !== true) return result;
    res.writeHead(200, { 'Content-Type': 'application/x-ndjson', 'Cache-Control': 'no-store' });
    res.write(`${JSON.stringify({ type: 'status', phase: 'mode', detail: body.mode === 'research' ? 'research' : 'expert' })}\n`);
    for (const q of queries) {
      res.write(`${JSON.stringify({ type: 'status', phase: 'search_query', detail: q })}\n`);
      res.write(`${JSON.stringify({ type: 'progress', phase: 'search', detail: `query: ${q}` })}\n`);
    }
    res.write(`${JSON.stringify({ type: 'progress', phase: 'merge', detail: `${results.length} results` })}\n`);
    if (fault?.name !== 'no_result') res.write(`${JSON.stringify({ type: 'result', result })}\n`);
    res.end();
  });

  router.post('/api/search/admit', async (req) => {
    ctx.requireUser(req);
    await readJson(req);
    return { quota: { researchDailyUsed: 0, researchDailyLimit: 20, researchPackCredits: 0 } };
  });

  // Every address asked for is kept in `ctx.fetchLog` (GET /__devserver/fetch-log); a canned
  // page (`ctx.cannedPages`) is answered from memory, anything else is really fetched.
  ctx.fetchLog ??= [];
  router.post('/api/tools/fetch-url', async (req) => {
    ctx.requireUser(req);
    const body = await readJson(req);
    if (typeof body.url !== 'string' || body.url.trim() === '') return { ok: false, error: 'url_not_allowed' };
    const target = body.url.trim();
    ctx.fetchLog.push({ url: target, at: ctx.now() });
    const canned = ctx.cannedPages?.get(target);
    if (canned) return cannedPage(target, canned);
    return fetchPage(target, { allowPrivate: ctx.fetchAllowPrivate === true });
  });
  router.get('/__devserver/fetch-log', () => ({ entries: ctx.fetchLog }));

  // The search provider stand-in: a search API a client-mode page may call directly.
  // GET ?q=… or POST {"q"|"query"}; the shape is chosen by the path. Not part of the gateway.
  const provider = async (req, res, { params, url }) => {
    const shape = PROVIDER_SHAPES[params.shape];
    if (!shape) fail(404, 'not_found');
    let query = url.searchParams.get('q') ?? '';
    if (req.method === 'POST') {
      const body = await readJson(req);
      query = String(body.q ?? body.query ?? '');
    }
    record(`/__devserver/search-provider/${params.shape}`, query);
    sendJson(res, 200, shape(resultsFor(query)));
  };
  router.get('/__devserver/search-provider/:shape', provider);
  router.post('/__devserver/search-provider/:shape', provider);
  router.get('/__devserver/search-log', () => ({ entries: ctx.searchLog }));
  router.post('/__devserver/search-log/clear', () => {
    ctx.searchLog.length = 0;
    return { ok: true };
  });
}
