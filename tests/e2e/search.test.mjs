// Web search and agent teams in the real window against the development gateway: the engine
// asks for a web search and a page fetch, the page runs them and the reply keeps its web
// sources, while the gateway's search log shows only redacted queries and the client URL guard
// keeps the fetch away from a private address while a public page is read through the
// gateway; with search off, a link in the message is read before the send (its chips above the
// composer and on the message, its text above the user's in the request, the send reported
// without its words); then a research question runs as an agent team (plan, three workers, two of them
// searching, synthesis) and the reply keeps the team's detail and the merged, renumbered sources;
// last, with the user's own search provider set in the settings, the provider stand-in is
// asked directly and receives only the redacted query.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { startAppOnGateway, devServerAvailable, devServerUser, makeHome, startSignedInDevServer } from './harness.mjs';
import { AccountPage } from './accountPage.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const USER = devServerUser;
const ready = devServerAvailable(source, { bundlesPage: false });

let server;
let token;
let pages;
let pageRequests = 0;
let home;
let app;

// A public-looking page the gateway answers itself. Its first label is longer than a DNS label
// may be (63 characters), so the desktop host's lookup fails before any question is sent and
// the page falls back to the gateway's fetch; the gateway serves it from memory. Nothing
// leaves the machine, and no guard is loosened.
const PUBLIC_PAGE = `http://${'tides'.repeat(13)}.invalid/harbour`;

/** The chat screen as a user works it. */
class ChatPage extends AccountPage {
  async send(text) {
    await this.fill('[data-testid="composer-input"]', text);
    await this.click('[data-testid="composer-send"]');
  }

  /** Waits until a reply has started and no reply is being written any more. */
  async sent() {
    await this.waitFor('[data-testid="composer-stop"]');
    await this.session.waitFor('return !document.querySelector(\'[data-testid="composer-stop"]\');', 120000);
  }

  /** From now on, remembers every progress chip the window shows (role or query, and state). */
  async watchProgressChips() {
    await this.session.execute(
      `window.__progressChips = new Set();
       const note = () => document.querySelectorAll('[data-testid="agent-worker-chip"], [data-testid="search-query-chip"]')
         .forEach((chip) => window.__progressChips.add(chip.dataset.testid + ' ' + chip.dataset.status));
       new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true });`,
    );
  }

  async progressChipsSeen() {
    return (await this.session.execute('return [...window.__progressChips].sort();')) ?? [];
  }

  /** Picks the chat model whose value holds `id`, once the picker offers it. */
  async chooseModel(id) {
    const picker = '[data-testid="model-picker-select"]';
    const option = `return [...(document.querySelector('${picker}')?.options ?? [])]
      .find((o) => o.value.split('\\u0000').includes(${JSON.stringify(id)}) || o.value.endsWith(${JSON.stringify(id)}))?.value ?? null;`;
    const value = await this.session.waitFor(option);
    await this.choose(picker, value);
    await this.session.waitFor(`return document.querySelector('${picker}').value === ${JSON.stringify(value)};`);
  }

  async choose(selector, value) {
    await this.waitFor(selector);
    await this.session.execute(
      `const el = document.querySelector(arguments[0]);
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, arguments[1]);
       el.dispatchEvent(new Event('change', { bubbles: true }));`,
      [selector, value],
    );
  }

  async storedMessages() {
    // The host's list, not the sidebar: a chat filed into a folder after its reply is no
    // longer a top-level row.
    const listed = await this.session.invoke('desktop_list_chat_summaries', {});
    assert.equal(listed.ok, true, listed.error);
    const chatId = listed.value.reduce((a, b) => (b.updatedAt > a.updatedAt ? b : a), listed.value[0] ?? {}).id ?? null;
    assert.ok(chatId, 'the chat is listed');
    const answer = await this.session.invoke('desktop_get_chat_messages', { chatId });
    assert.equal(answer.ok, true, answer.error);
    return answer.value;
  }
}

async function searchLog() {
  return (await (await fetch(`${server.url}/__devserver/search-log`)).json()).entries;
}

async function engineLog() {
  return (await (await fetch(`${server.url}/__devserver/engine-log`)).json()).entries;
}

/** The usage records of `event` the page posted, once at least `count` have arrived. */
async function usageRecords(event, count, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const { entries } = await (await fetch(`${server.url}/__devserver/metrics-log`)).json();
    const found = entries.filter((entry) => entry.event === event);
    if (found.length >= count || Date.now() > deadline) return found;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function clearSearchLog() {
  await fetch(`${server.url}/__devserver/search-log/clear`, { method: 'POST' });
}

/** The metadata a stored reply ends with. */
function metaOf(content) {
  const match = /<!--\s*quorvel-meta:\s*(\{[\s\S]*?\})\s*-->\s*$/.exec(content);
  return match ? JSON.parse(match[1]) : {};
}

before(async () => {
  if (!ready) return;
  ({ server, token } = await startSignedInDevServer(source, {
    localModels: false,
    fetchAllowPrivate: true,
    agentTeamsEnabled: true,
    metricsIngestEnabled: true,
    preSendSearchModel: true,
    cannedPages: { [PUBLIC_PAGE]: { body: '<html><body><p>High water at the harbour is at 06:12.</p></body></html>' } },
  }));
  pages = createServer((req, res) => {
    pageRequests += 1;
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<html><body><p>Tide tables for the harbour.</p></body></html>');
  });
  await new Promise((resolve) => pages.listen(0, '127.0.0.1', resolve));
  home = makeHome();
  app = await startAppOnGateway(home, server);
});

after(async () => {
  await app?.stop();
  await server?.close().catch(() => undefined);
  await new Promise((resolve) => (pages ? pages.close(resolve) : resolve()));
  home?.remove();
});

test('the engine searches and fetches, the reply keeps its web sources, only redacted queries leave', { skip: !ready }, async () => {
  const page = new ChatPage(app.session);
  await page.signInWithPassword(USER.username, USER.password);
  await page.signedIn();
  await page.open('/');
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');
  // Research depth offers the fetch tool as well as the search tool.
  await page.choose('[data-testid="composer-search-depth"]', 'research');
  // At research depth the chat has a research focus (the built-in one: the gateway offers none).
  await page.waitFor('[data-testid="composer-research-persona"]');
  assert.equal(
    await page.session.execute('return document.querySelector(\'[data-testid="composer-research-persona"]\').selectedOptions[0].textContent;'),
    'General research (default)',
  );
  await clearSearchLog();

  const pageUrl = `http://127.0.0.1:${pages.address().port}/tides`;
  const question = `search: tides for ada@example.com card 4111 1111 1111 1111\nfetch: ${pageUrl}`;
  await page.send(question);
  await page.sent();
  // The focus's prompt reached the engine right above the user's text.
  const asked = (await engineLog()).find((entry) => entry.lastUserText.endsWith(question));
  assert.ok(asked, 'the engine got the question');
  assert.match(asked.lastUserText, /Research mode: work like a careful analyst\.[\s\S]*\n---\n\nsearch: tides/);

  const log = await searchLog();
  assert.deepEqual(
    log.map((entry) => [entry.endpoint, entry.query]),
    [['/api/search', 'tides for [redacted-email] card [redacted-number]']],
  );
  // The reply keeps the collected hits as its sources (the list appended to the final text
  // is read back as the source catalog of the reply).
  const reply = (await page.storedMessages()).at(-1).content;
  assert.deepEqual(
    metaOf(reply).sourceCatalog.map((source) => [source.index, source.url.replace(/\?.*$/, '')]),
    [1, 2, 3].map((n) => [n, `https://example.com/search/${n}`]),
  );
  // The fetch was the engine's last tool call: the page's guard refused the private address.
  assert.match(reply, /^The development engine received the tool result: .*url_not_allowed/);
  assert.equal(pageRequests, 0, 'nothing reached the private page server');
  // The window shows them under the reply as its "Web sources".
  const shown = await page.session.waitFor(
    `const el = [...document.querySelectorAll('[data-testid="chat-message"][data-role="assistant"]')].at(-1)
       ?.querySelector('[data-testid="reply-sources"]');
     return el ? el.textContent : null;`,
  );
  assert.match(shown, /^Web sources/);
  assert.match(shown, /Development result 1 for .tides for \[redacted-email\] card \[redacted-number\]/);

  // A public page is read: the host cannot reach it, the gateway's fetch answers, and the
  // page's text is the tool result the engine gets back.
  await page.send(`fetch: ${PUBLIC_PAGE}`);
  await page.sent();
  const fetched = (await engineLog()).filter((entry) => entry.lastToolText !== null).at(-1);
  assert.equal(fetched?.lastToolText, `# Fetched page\n\nURL: ${PUBLIC_PAGE}\n\nHigh water at the harbour is at 06:12.`);
  const fetchLog = (await (await fetch(`${server.url}/__devserver/fetch-log`)).json()).entries;
  assert.deepEqual(fetchLog.map((entry) => entry.url), [PUBLIC_PAGE]);
  const read = (await page.storedMessages()).at(-1).content;
  assert.match(read, /^The development engine received the tool result: # Fetched page\s+URL: \S+\s+High water at the harbour is at 06:12\./);
  assert.equal(pageRequests, 0, 'nothing reached the private page server');
});

test('with search off, a link in the message is read before the send and shows its chips', { skip: !ready }, async () => {
  const page = new ChatPage(app.session);
  await page.open('/');
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');
  await page.click('[data-testid="composer-search-enabled"]');
  await page.session.waitFor('return !document.querySelector(\'[data-testid="composer-search-enabled"]\').checked;');
  const question = `When is high water? ${PUBLIC_PAGE}`;
  await page.fill('[data-testid="composer-input"]', question);
  // The draft's link is named above the composer before anything is sent.
  await page.waitFor('[data-testid="composer-link-chip"][data-status="pending"]');
  await page.click('[data-testid="composer-send"]');
  await page.sent();

  const asked = (await engineLog()).find((entry) => entry.lastUserText.endsWith(question));
  assert.ok(asked, 'the engine got the question');
  assert.match(
    asked.lastUserText,
    /# Fetched page\n\nURL: \S+\n\nHigh water at the harbour is at 06:12\.\n\n---\n\nWhen is high water\?/,
  );
  // The date line sits on top, above the page.
  assert.match(asked.lastUserText, /^Today's date \(client local\): /);
  const chip = await page.session.waitFor(
    `const el = document.querySelector('[data-testid="message-link-chip"][data-status="ok"]');
     return el ? el.textContent : null;`,
  );
  assert.match(chip, /fetched · 38 chars/);
  assert.equal(await page.session.execute('return document.querySelectorAll(\'[data-testid="link-fetch-failure"]\').length;'), 0);
  // The send was reported without its words.
  const sends = await usageRecords('query', 1);
  assert.ok(sends.length >= 1);
  for (const entry of sends) {
    assert.deepEqual(Object.keys(entry.body).filter((k) => !['categoryPath', 'accountTier'].includes(k)), [], JSON.stringify(entry));
  }
});

test('a research question runs as an agent team with merged, renumbered sources', { skip: !ready }, async () => {
  const page = new ChatPage(app.session);
  await page.open('/');
  await page.click('[data-testid="agent-team-toggle"]');
  await page.session.waitFor('return document.querySelector(\'[data-testid="agent-team-toggle"]\').checked;');
  await clearSearchLog();

  await page.watchProgressChips();
  await page.send('Compare Postgres and MySQL for analytics; my mail is bob@example.org');
  await page.sent();
  // The workers showed their chips while they ran, and the research workers' searches theirs.
  const chips = await page.progressChipsSeen();
  for (const chip of ['agent-worker-chip pending', 'agent-worker-chip running', 'agent-worker-chip done', 'search-query-chip done'])
    assert.ok(chips.includes(chip), `${chip} in ${JSON.stringify(chips)}`);
  assert.equal(await page.session.execute('return document.querySelectorAll(\'[data-testid="turn-progress"]\').length;'), 0);

  const reply = (await page.storedMessages()).at(-1).content;
  const meta = metaOf(reply);
  assert.match(reply, /^The development team merged 3 specialist summaries and 6 sources into this answer \[1\] \[2\]\./);
  assert.deepEqual(
    meta.agentTeamDetail.workers.map((w) => [w.role, w.ok]),
    [['research', true], ['research', true], ['critique', true]],
  );
  // Both searching workers cited their own [1] [2]; the second one's now point past the
  // first one's three sources, and the reply's list holds all six, in worker order.
  const [first, second] = meta.agentTeamDetail.workers;
  assert.match(first.summary, /Both sources agree \[1\] \[2\]\.$/);
  assert.match(second.summary, /Both sources agree \[4\] \[5\]\.$/);
  const queryOf = (source) => new URL(source.url).searchParams.get('q');
  assert.deepEqual(meta.sourceCatalog.map((source) => source.index), [1, 2, 3, 4, 5, 6], JSON.stringify(meta.sourceCatalog));
  const [firstQuery, secondQuery] = [queryOf(meta.sourceCatalog[0]), queryOf(meta.sourceCatalog[3])];
  assert.match(firstQuery, /^Find sources on /);
  assert.match(secondQuery, /^Find benchmarks of /);
  assert.deepEqual(meta.sourceCatalog.map(queryOf), [firstQuery, firstQuery, firstQuery, secondQuery, secondQuery, secondQuery]);
  await page.waitFor('[data-testid="agent-team-detail"]');

  // Both research workers searched through the gateway, redacted; one run was counted.
  const log = await searchLog();
  assert.ok(log.length >= 2, JSON.stringify(log));
  for (const entry of log) assert.doesNotMatch(entry.query, /bob@example\.org/);
  const quota = await (await fetch(`${server.url}/api/agent-teams/quota`, { headers: { authorization: `Bearer ${token}` } })).json();
  assert.equal(quota.dailyUsed, 1, JSON.stringify(quota));
  // The run's usage record was posted once, with its mode and worker count only.
  const usage = await usageRecords('agent-team-run', 1);
  assert.equal(usage.length, 1, JSON.stringify(usage));
  assert.deepEqual({ mode: usage[0].body.mode, workerCount: usage[0].body.workerCount }, { mode: 'deep', workerCount: 3 });
  assert.deepEqual(Object.keys(usage[0].body).filter((k) => !['mode', 'workerCount', 'accountTier'].includes(k)), []);
  // The session toggle is off again after a team run.
  assert.equal(await page.session.execute('return document.querySelector(\'[data-testid="agent-team-toggle"]\').checked;'), false);
});

test('a model without web tools searches before the send: the consent, its query chips, the results above the text', { skip: !ready }, async () => {
  const page = new ChatPage(app.session);
  await page.open('/');
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');
  // The development gateway's chat model that gets no web tools (its name says "embedding").
  await page.chooseModel('quorvel-dev-embedding-chat');
  await clearSearchLog();
  await page.watchProgressChips();
  const question = 'What is the latest news about the tide tables of Brest harbour in 2026? Write to dan@example.com';
  await page.send(question);
  // The search asks first whether the (redacted) message may go out as the query.
  await page.waitFor('[data-testid="search-consent-dialog"]');
  await page.click('[data-testid="search-prompt-allow_once"]');
  await page.sent();

  const redacted = 'What is the latest news about the tide tables of Brest harbour in 2026? Write to [redacted-email]';
  // Only the redacted text left the page, as the orchestrator's text and its one query.
  assert.deepEqual((await searchLog()).map((entry) => [entry.endpoint, entry.query]), [
    ['/api/search/orchestrate', redacted],
  ]);
  const chips = await page.progressChipsSeen();
  assert.ok(chips.includes('search-query-chip done'), JSON.stringify(chips));
  const asked = (await engineLog()).find((entry) => entry.lastUserText.endsWith(question));
  assert.ok(asked, 'the engine got the question');
  assert.match(asked.model, /^quorvel-dev-embedding-chat/);
  assert.match(asked.lastUserText, /### Web search results\n\n1\. \*\*Development result 1 for "What is the latest news[\s\S]*\n---\n\nWhat is the latest news/);
  // The reply keeps the search's hits as its sources.
  const reply = (await page.storedMessages()).at(-1).content;
  assert.equal(metaOf(reply).sourceCatalog.length, 3);
  // The chat model of the other cases again.
  await page.chooseModel('quorvel-dev-chat');
});

test('with the user\'s own search provider, the provider receives only redacted queries', { skip: !ready }, async () => {
  const page = new ChatPage(app.session);
  await page.open('/');
  // Settings → Search → Providers: the provider stand-in as the user's own endpoint (GET).
  await page.click('[data-testid="open-settings"]');
  await page.click('[data-testid="settings-sections"] [data-section="search"]');
  await page.click('[data-testid="settings-search-tabs"] [data-tab="providers"]');
  await page.choose('[data-testid="search-method"]', 'GET');
  await page.fill('[data-testid="search-client-url"]', `${server.url}/__devserver/search-provider/web?q={{query}}`);
  await page.click('[data-testid="search-save"]');
  await page.waitFor('[data-testid="search-notice"]');
  // Overview: searches run from this device.
  await page.click('[data-testid="settings-search-tabs"] [data-tab="overview"]');
  await page.choose('[data-testid="search-mode"]', 'client');
  await page.click('[data-testid="settings-close"]');
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');
  await clearSearchLog();

  await page.send('search: harbour tides for carol@example.net phone (555) 123-4567');
  await page.sent();

  const log = await searchLog();
  assert.deepEqual(
    log.map((entry) => entry.endpoint),
    ['/__devserver/search-provider/web'],
    'the search went to the user\'s provider, not the gateway',
  );
  assert.equal(log[0].query, 'harbour tides for [redacted-email] phone [redacted-phone]');
  // The provider's hits are the reply's sources.
  const reply = (await page.storedMessages()).at(-1).content;
  assert.deepEqual(
    metaOf(reply).sourceCatalog.map((source) => source.url.replace(/\?.*$/, '')),
    [1, 2, 3].map((n) => `https://example.com/search/${n}`),
  );
});
