// The search, page fetch and agent-team endpoints of the development gateway.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { createServer } from 'node:http';
import { PRE_SEND_SEARCH_MODEL, startDevServer } from '../lib/server.js';

const USER = { username: 'grace', password: 'a long enough password' };
let server;
let pages;
let token;

async function call(path, { method = 'GET', body, headers = {} } = {}) {
  const res = await fetch(`${server.url}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    // a stream
  }
  return { status: res.status, text, json, type: res.headers.get('content-type') ?? '' };
}

before(async () => {
  server = await startDevServer({ users: [USER], fetchAllowPrivate: true, agentTeamsEnabled: true });
  token = (await call('/api/auth/login', { method: 'POST', body: { identifier: USER.username, password: USER.password } })).json.accessToken;
  pages = createServer((req, res) => {
    const hop = /^\/hop(\d)$/.exec(req.url);
    if (hop) return res.writeHead(302, { Location: Number(hop[1]) === 0 ? '/page' : `/hop${Number(hop[1]) - 1}` }).end();
    if (req.url === '/page') return res.writeHead(200, { 'Content-Type': 'text/html' }).end('<p>Hello <b>page</b></p><script>x</script>');
    if (req.url === '/big') return res.writeHead(200, { 'Content-Type': 'text/plain' }).end('x'.repeat(3 * 1024 * 1024));
    res.writeHead(404).end();
  });
  await new Promise((resolve) => pages.listen(0, '127.0.0.1', resolve));
});

after(async () => {
  pages.close();
  await server.close();
});

test('the orchestrator streams status, progress and a result line, and logs what it received', async () => {
  await call('/__devserver/search-log/clear', { method: 'POST' });
  const got = await call('/api/search/orchestrate', { method: 'POST', body: { mode: 'expert', userText: 'tea [redacted-email]', parallelQueryCount: 3, queries: ['tea'], stream: true } });
  assert.match(got.type, /application\/x-ndjson/);
  const lines = got.text.trim().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(lines.map((l) => l.type), ['status', 'status', 'progress', 'progress', 'result']);
  assert.equal(lines.at(-1).result.results.length, 3);
  const cut = await call('/api/search/orchestrate', { method: 'POST', body: { mode: 'expert', userText: 'tea', stream: true }, headers: { 'X-Devserver-Fault': 'no_result' } });
  assert.ok(!cut.text.includes('"result"'));
  const log = (await call('/__devserver/search-log')).json.entries.map((e) => [e.endpoint, e.query]);
  assert.deepEqual(log.slice(0, 2), [['/api/search/orchestrate', 'tea [redacted-email]'], ['/api/search/orchestrate#queries', 'tea']]);
});

test('the search provider stand-in answers each shape and records the query', async () => {
  for (const shape of ['results', 'hits', 'items', 'documents', 'array', 'web', 'webPages', 'organic', 'error']) {
    const got = await call(`/__devserver/search-provider/${shape}?q=${encodeURIComponent('x y')}`);
    assert.equal(got.status, 200, shape);
    assert.ok(got.json !== null, shape);
  }
  const posted = await call('/__devserver/search-provider/results', { method: 'POST', body: { q: 'posted' } });
  assert.equal(posted.json.results[0].title, 'Development result 1 for "posted"');
  const log = (await call('/__devserver/search-log')).json.entries;
  assert.equal(log.at(-1).query, 'posted');
});

test('the page fetch follows redirects, limits size and refuses private targets without the switch', async () => {
  const base = `http://127.0.0.1:${pages.address().port}`;
  const page = await call('/api/tools/fetch-url', { method: 'POST', body: { url: `${base}/hop4` } });
  assert.deepEqual(page.json, { ok: true, contentType: 'text/html', text: 'Hello page', fileName: 'page' });
  assert.equal((await call('/api/tools/fetch-url', { method: 'POST', body: { url: `${base}/hop5` } })).json.error, 'fetch_failed');
  assert.equal((await call('/api/tools/fetch-url', { method: 'POST', body: { url: `${base}/big` } })).json.error, 'response_too_large');
  assert.equal((await call('/api/tools/fetch-url', { method: 'POST', body: { url: `${base}/missing` } })).json.error, 'http_404');
  assert.equal((await call('/api/tools/fetch-url', { method: 'POST', body: { url: 'http://10.0.0.1/' } })).json.error, 'url_not_allowed');
  assert.equal((await call('/api/tools/fetch-url', { method: 'POST', body: { url: 'file:///etc/passwd' } })).json.error, 'url_not_allowed');
});

test('agent-team quota counts one run per send id', async () => {
  const before = (await call('/api/agent-teams/quota')).json;
  assert.equal(before.mode, 'deep');
  assert.equal(before.allowed, true);
  const first = await call('/api/agent-teams/consume', { method: 'POST', body: { send_id: 's-1', worker_count: 3, concurrent_slots: 3 } });
  const again = await call('/api/agent-teams/consume', { method: 'POST', body: { send_id: 's-1', worker_count: 3, concurrent_slots: 3 } });
  assert.equal(first.json.status.dailyUsed, before.dailyUsed + 1);
  assert.equal(again.json.status.dailyUsed, before.dailyUsed + 1);
  assert.equal((await call('/api/config')).json.agentTeamsEnabled, true);
});

test('usage records are kept for the metrics log, and the configuration aims the page at them', async () => {
  assert.equal((await call('/api/config')).json.metricsIngestEnabled, false);
  const metered = await startDevServer({ metricsIngestEnabled: true });
  try {
    const config = await (await fetch(`${metered.url}/api/config`)).json();
    assert.equal(config.metricsIngestEnabled, true);
    assert.equal(config.metricsIngestUrl, `${metered.url}/api/metrics/query`);
    const post = (event, body) =>
      fetch(`${metered.url}/api/metrics/${event}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    const incident = { incidentType: 'stop_on_repeat', transport: 'kiv', pattern: 'same_char' };
    assert.equal((await post('agent-team-run', { mode: 'deep', workerCount: 3 })).status, 200);
    assert.equal((await post('quality-incident', incident)).status, 200);
    assert.equal((await post('unknown-event', {})).status, 404);
    const log = await (await fetch(`${metered.url}/__devserver/metrics-log`)).json();
    assert.deepEqual(log.entries.map(({ event, body }) => ({ event, body })), [
      { event: 'agent-team-run', body: { mode: 'deep', workerCount: 3 } },
      { event: 'quality-incident', body: incident },
    ]);
  } finally {
    await metered.close();
  }
});

test('the pre-send search switch: a chat model the page gives no web tools, and the embedding model named apart', async () => {
  const models = async (srv, bearer) =>
    (await (await fetch(`${srv.url}/v1/kiv/engines`, { headers: { Authorization: `Bearer ${bearer}` } })).json())[0].models;
  assert.equal((await call('/api/config')).json.embedModel, undefined);
  assert.ok(!(await models(server, token)).includes(PRE_SEND_SEARCH_MODEL));
  const searching = await startDevServer({ users: [USER], preSendSearchModel: true });
  try {
    const login = await fetch(`${searching.url}/api/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ identifier: USER.username, password: USER.password }),
    });
    const listed = await models(searching, (await login.json()).accessToken);
    assert.deepEqual(listed, ['quorvel-dev-chat', 'google/gemma-4-E4B-it', PRE_SEND_SEARCH_MODEL]);
    // The page keeps web tools from a model whose name says "embedding"; the configured embedding
    // model is another one, so the picker still offers this one.
    assert.match(PRE_SEND_SEARCH_MODEL, /embedding/i);
    const config = await (await fetch(`${searching.url}/api/config`)).json();
    assert.ok(config.embedModel && !listed.includes(config.embedModel));
  } finally {
    await searching.close();
  }
});
