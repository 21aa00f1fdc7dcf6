// Web search of the gateway ("/api/search" and its pre-send orchestration): the development
// gateway has no search index, so it answers with results that name the query (example.com
// addresses), enough for the page's search paths to be seen.
import { fail, readJson } from '../http.js';

function resultsFor(query) {
  const q = encodeURIComponent(query);
  return [1, 2, 3].map((n) => ({
    title: `Development result ${n} for "${query}"`,
    url: `https://example.com/search/${n}?q=${q}`,
    snippet: `A result of the local development gateway for "${query}"; no web search happened.`,
  }));
}

export function register(router, ctx) {
  router.post('/api/search', async (req) => {
    ctx.requireUser(req);
    const body = await readJson(req);
    if (typeof body.query !== 'string' || body.query.trim() === '') fail(400, 'invalid_request', { message: 'query required' });
    return { results: resultsFor(body.query.trim()) };
  });

  router.post('/api/search/orchestrate', async (req) => {
    ctx.requireUser(req);
    const body = await readJson(req);
    const text = typeof body.userText === 'string' ? body.userText.trim() : '';
    if (!text) fail(400, 'invalid_request', { message: 'userText required' });
    const queries = Array.isArray(body.queries) && body.queries.length ? body.queries.map(String) : [text];
    const results = queries.flatMap(resultsFor);
    return {
      contextMarkdown: results.map((r) => `- [${r.title}](${r.url}): ${r.snippet}`).join('\n'),
      queries,
      results,
      decideSkipped: false,
    };
  });

  router.post('/api/search/admit', async (req) => {
    ctx.requireUser(req);
    await readJson(req);
    return { quota: null };
  });

  // The gateway's URL fetch is switched off here: a development server on this machine
  // does not fetch addresses for the page.
  router.post('/api/tools/fetch-url', async (req) => {
    ctx.requireUser(req);
    await readJson(req);
    return { ok: false, error: 'tools_fetch_url_disabled' };
  });
}
