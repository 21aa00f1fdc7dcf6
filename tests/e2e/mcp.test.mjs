// MCP servers in the real window: a local server (the reference "everything" server over
// stdio through the host) and a remote one behind the test authorization server, signed in to
// through the host's loopback redirect. The system browser is replaced by an opener on PATH
// that follows the authorization address the way a browser would. Then a chat with the
// development gateway's engine: both servers switched on in the composer, the engine asks for
// each server's read-only echo tool (it runs at once) and for a tool that may change something
// (the user allows it in the question), and each result goes back to the engine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDrivenApp, makeHome, devServerAvailable, devServerUser, envelopeSeedFiles, installCopy, startSignedInDevServer } from './harness.mjs';
import { AccountPage } from './accountPage.mjs';
import { startMcpOAuthServer } from '../../tools/mcp-oauth-server/server.js';

const source = process.env.QUORVEL_SOURCE_DIR ?? new URL('../..', import.meta.url).pathname;
const everything = join(source, 'tools/node_modules/@modelcontextprotocol/server-everything/dist/index.js');

// The settings' MCP section, as a user works it.
class McpSettings {
  constructor(session) {
    this.session = session;
  }

  async open() {
    await this.session.command('POST', '/url', { url: 'quorvel://localhost/' });
    await this.session.waitFor('return !!document.querySelector(\'[data-testid="open-settings"]\')');
    await this.session.execute('document.querySelector(\'[data-testid="open-settings"]\').click()');
    await this.session.waitFor('return !!document.querySelector(\'[data-testid="settings-sheet"]\')');
    // A settings sheet with categories shows the section once its category is chosen.
    await this.session.execute(
      'document.querySelector(\'[data-testid="settings-sections"] [data-section="mcp"]\')?.click()',
    );
    await this.session.waitFor('return !!document.querySelector(\'[data-testid="mcp-settings"]\')');
  }

  // Sets a field the way typing does (React reads the value on its input/change event).
  async fill(testId, value) {
    await this.session.execute(
      `const el = document.querySelector('[data-testid="' + arguments[0] + '"]');
       const proto = el.tagName === 'SELECT' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
       el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));`,
      [testId, value],
    );
  }

  async addCustom({ name, transport, command, args, url }) {
    await this.fill('mcp-add-service', 'custom');
    await this.fill('mcp-add-name', name);
    await this.fill('mcp-add-transport', transport);
    if (transport === 'stdio') {
      await this.fill('mcp-add-command', command);
      await this.fill('mcp-add-args', args);
    } else {
      await this.fill('mcp-add-url', url);
    }
    await this.session.execute('document.querySelector(\'[data-testid="mcp-add"]\').click()');
  }

  // The card of a server once it shows `status`: {status, tools, error}.
  async waitForCard(name, status, timeoutMs = 60000) {
    return this.session.waitFor(
      `for (const card of document.querySelectorAll('[data-testid="mcp-server-card"]')) {
         if (!card.textContent.includes(${JSON.stringify(name)})) continue;
         if (card.dataset.status !== ${JSON.stringify(status)}) return null;
         return {
           id: card.dataset.serverId,
           status: card.dataset.status,
           tools: card.querySelector('[data-testid="mcp-server-tools"]').textContent,
           error: card.querySelector('[data-testid="mcp-server-error"]')?.textContent ?? null,
         };
       }
       return null;`,
      timeoutMs,
    );
  }

  // The id of a server's card, whatever its status.
  async serverId(name) {
    return this.session.waitFor(
      `for (const card of document.querySelectorAll('[data-testid="mcp-server-card"]'))
         if (card.textContent.includes(${JSON.stringify(name)})) return card.dataset.serverId;
       return null;`,
    );
  }

  async press(name, testId) {
    await this.session.execute(
      `for (const card of document.querySelectorAll('[data-testid="mcp-server-card"]')) {
         if (card.textContent.includes(arguments[0])) card.querySelector('[data-testid="' + arguments[1] + '"]').click();
       }`,
      [name, testId],
    );
  }
}

/** The chat screen with the composer's connectors menu. */
class ChatPage extends AccountPage {
  async send(text) {
    await this.fill('[data-testid="composer-input"]', text);
    await this.click('[data-testid="composer-send"]');
  }

  // A local server switched on for the chat is started by its first call: on a loaded machine
  // that call can take a while.
  idle() {
    return this.session.waitFor('return !document.querySelector(\'[data-testid="composer-stop"]\');', 150000);
  }

  async lastReply() {
    // The host's list, not the sidebar: a chat filed into a folder after its reply is no
    // longer a top-level row.
    const listed = await this.session.invoke('desktop_list_chat_summaries', {});
    assert.equal(listed.ok, true, listed.error);
    const chatId = listed.value.reduce((a, b) => (b.updatedAt > a.updatedAt ? b : a), listed.value[0] ?? {}).id ?? null;
    const answer = await this.session.invoke('desktop_get_chat_messages', { chatId });
    assert.equal(answer.ok, true, answer.error);
    return answer.value.at(-1).content;
  }

  /** Switches a server on for the open chat in the composer's connectors menu. */
  async switchOn(name) {
    if (!(await this.session.execute('return !!document.querySelector(\'[data-testid="mcp-connectors-menu"]\');')))
      await this.click('[data-testid="mcp-connectors-button"]');
    await this.click(`[data-testid="mcp-connector-switch"][aria-label=${JSON.stringify(name)}]`);
    await this.waitFor(`[data-testid="mcp-connector-switch"][aria-label=${JSON.stringify(name)}]:checked`);
  }
}

// The processes running the "everything" server of this tree, by pid.
function everythingPids() {
  const pids = new Set();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let args;
    try {
      args = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
    } catch {
      continue; // ended meanwhile
    }
    if (args.includes(everything)) pids.add(Number(entry));
  }
  return pids;
}

const USER = devServerUser;
const chatReady = devServerAvailable(source, { bundlesPage: false });

let app;
let home;
let peer;
let opened;
let gateway;

before(async () => {
  home = makeHome();
  peer = await startMcpOAuthServer({ accessTokenSeconds: 3600 });
  // The "system browser": follows the authorization address and its redirect, like a browser.
  const bin = join(home.root, 'bin');
  opened = join(home.root, 'opened.txt');
  mkdirSync(bin, { recursive: true });
  writeFileSync(
    join(bin, 'xdg-open'),
    `#!${process.execPath}
const { appendFileSync } = require('node:fs');
(async () => {
  const address = process.argv[2];
  appendFileSync(${JSON.stringify(opened)}, address + '\\n');
  const first = await fetch(address, { redirect: 'manual' });
  const next = first.headers.get('location');
  if (next) await fetch(next);
})().catch((error) => { console.error(error); process.exit(1); });
`,
  );
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const env = { ...home.env, PATH: `${bin}:${process.env.PATH}` };
  if (chatReady) {
    ({ server: gateway } = await startSignedInDevServer(source, { localModels: false }));
    app = await startDrivenApp({ executable: installCopy(home, envelopeSeedFiles), env: { ...env, QUORVEL_API_BASE: gateway.url } });
  } else {
    app = await startDrivenApp({ env });
  }
});

after(async () => {
  await app?.stop();
  await peer?.close();
  await gateway?.close().catch(() => undefined);
  home?.remove();
});

test('a local server over stdio connects through the host and lists its tools', async () => {
  const settings = new McpSettings(app.session);
  await settings.open();
  await settings.addCustom({ name: 'Everything local', transport: 'stdio', command: process.execPath, args: `${everything} stdio` });
  const card = await settings.waitForCard('Everything local', 'connected');
  assert.match(card.tools, /^\d+ tools$/);
  assert.ok(Number.parseInt(card.tools, 10) >= 10, card.tools);
});

test('a local server that is killed shows as stopped, and Connect starts it again', async () => {
  const settings = new McpSettings(app.session);
  await settings.open();
  const running = everythingPids();
  await settings.addCustom({ name: 'Everything doomed', transport: 'stdio', command: process.execPath, args: `${everything} stdio` });
  await settings.waitForCard('Everything doomed', 'connected');
  const started = [...everythingPids()].filter((pid) => !running.has(pid));
  assert.equal(started.length, 1, `new server processes: ${started}`);

  process.kill(started[0], 'SIGKILL');
  const stopped = await settings.waitForCard('Everything doomed', 'stopped');
  assert.equal(stopped.tools, '0 tools');
  assert.equal(stopped.error, 'The server has stopped. Press Connect to start it again.');
  assert.equal(
    await app.session.execute(
      `for (const card of document.querySelectorAll('[data-testid="mcp-server-card"]'))
         if (card.textContent.includes('Everything doomed')) return card.querySelector('[data-testid="mcp-server-status"]').textContent;`,
    ),
    'Stopped',
  );

  await settings.press('Everything doomed', 'mcp-server-connect');
  const again = await settings.waitForCard('Everything doomed', 'connected');
  assert.ok(Number.parseInt(again.tools, 10) >= 10, again.tools);
  await settings.press('Everything doomed', 'mcp-server-delete');
});

test('a remote server needs login, is signed in to through the loopback redirect, and connects', async () => {
  const settings = new McpSettings(app.session);
  await settings.open();
  await settings.addCustom({ name: 'Protected remote', transport: 'http', url: peer.mcpUrl });
  const before = await settings.waitForCard('Protected remote', 'needs_login');
  assert.equal(before.tools, '0 tools');

  await settings.press('Protected remote', 'mcp-server-login');
  const card = await settings.waitForCard('Protected remote', 'connected');
  assert.ok(Number.parseInt(card.tools, 10) >= 10, card.tools);
  assert.equal(peer.counts.registrations, 1);
  assert.equal(peer.counts.codeGrants, 1);

  // The tokens are in the host's protected records, never in the page's storage.
  const stored = await app.session.execute(
    'return JSON.stringify(Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])));',
  );
  assert.doesNotMatch(stored, /access_token|refresh_token/);

  // Forgetting the tokens asks for a sign-in again.
  await settings.press('Protected remote', 'mcp-server-forget');
  await settings.waitForCard('Protected remote', 'needs_login');
});

test('in a chat the engine calls the tools of each server, a changing call only once allowed, and the results reach the engine', { skip: !chatReady }, async () => {
  const page = new ChatPage(app.session);
  await page.signInWithPassword(USER.username, USER.password);
  await page.signedIn();

  // The remote server's tokens were forgotten above: sign in to it again.
  const settings = new McpSettings(app.session);
  await settings.open();
  // After the reload the local server connects again when a chat needs it.
  const local = { id: await settings.serverId('Everything local') };
  await settings.press('Protected remote', 'mcp-server-login');
  const remote = await settings.waitForCard('Protected remote', 'connected');

  await page.open('/');
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');
  await page.send('Hello before the connectors');
  await page.idle();
  await page.switchOn('Everything local');
  await page.switchOn('Protected remote');

  for (const [server, message] of [[local, 'hi from stdio'], [remote, 'hi over http']]) {
    // A read-only tool of a switched-on server runs without a question.
    await page.send(`call mcp__${server.id}__echo ${JSON.stringify({ message })}`);
    await page.idle();
    assert.equal(await page.session.execute('return !!document.querySelector(\'[data-testid="mcp-confirm-dialog"]\');'), false);
    assert.match(await page.lastReply(), new RegExp(`^The development engine received the tool result: .*Echo: ${message}`));

    // A tool that may change something asks first; the user allows it.
    await page.send(`call mcp__${server.id}__toggle_simulated_logging {}`);
    await page.session.waitFor(
      'return !!document.querySelector(\'[data-testid="mcp-confirm-dialog"]\') || !document.querySelector(\'[data-testid="composer-stop"]\');',
      60000,
    );
    if (!(await page.session.execute('return !!document.querySelector(\'[data-testid="mcp-confirm-dialog"]\');')))
      assert.fail(`no question before the call; the reply: ${await page.lastReply()}`);
    assert.match(await page.text('[data-testid="mcp-confirm-dialog"]'), /toggle-simulated-logging|toggle_simulated_logging/);
    await page.click('[data-testid="mcp-confirm-allow"]');
    await page.idle();
    assert.match(await page.lastReply(), /^The development engine received the tool result: .*Started simulated/);
  }
});
