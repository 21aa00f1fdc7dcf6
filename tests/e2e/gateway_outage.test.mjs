// The real window while its gateway goes away and comes back: a reply cut off mid-way (the
// development gateway drops the connection) says the connection dropped, a send while the gateway
// is stopped says it could not reach the gateway, and neither is called a failed check. Once the
// gateway is back (the same state, the same port) the next send is answered, and the alerts,
// banners and badge of the outage are gone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  armDevServerFault,
  devServerAvailable,
  devServerUser,
  makeHome,
  startAppOnGateway,
  startSignedInDevServer,
} from './harness.mjs';
import { AccountPage } from './accountPage.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const ready = devServerAvailable(source, { bundlesPage: false });
const CHAT_PATH = '/v1/kiv/chat/completions';

let server;
let stateDir;
let home;
let app;
let page;

class ChatWindow extends AccountPage {
  /** Sends `text` and waits for the turn to end; returns reply `index` and the open alerts. */
  async send(text, index) {
    await this.fill('[data-testid="composer-input"]', text);
    await this.click('[data-testid="composer-send"]');
    await this.session.waitFor(`return document.querySelectorAll('[data-testid="chat-message"]').length > ${index};`, 60000);
    await this.session.waitFor(
      `return !document.querySelector('[data-testid="composer-stop"]') && !document.querySelector('[data-testid="chat-message"][data-streaming="true"]');`,
      90000,
    );
    return this.session.execute(
      `const reply = document.querySelectorAll('[data-testid="chat-message"]')[arguments[0]];
       return {
         body: reply.querySelector('[data-testid="chat-message-body"]').textContent,
         alerts: [...document.querySelectorAll('[data-testid="chat-alert"]')].map((a) => a.textContent),
         banners: [...document.querySelectorAll('[data-testid="trust-banner"], [data-testid="trust-status-badge"]')]
           .map((el) => el.textContent),
       };`,
      [index],
    );
  }
}

before(async () => {
  if (!ready) return;
  stateDir = mkdtempSync(join(tmpdir(), 'quorvel-outage-'));
  ({ server } = await startSignedInDevServer(source, { localModels: false, stateDir }));
  home = makeHome();
  app = await startAppOnGateway(home, { url: server.url });
  page = new ChatWindow(app.session);
  await page.signInWithPassword(devServerUser.username, devServerUser.password);
  await page.signedIn();
});

after(async () => {
  if (app) await app.stop();
  if (home) home.remove();
  if (server) await server.close();
  if (stateDir) rmSync(stateDir, { recursive: true, force: true });
});

test('a dropped reply and a stopped gateway are network faults, and clear once it answers', { skip: !ready, timeout: 300_000 }, async () => {
  await page.click('[data-testid="new-chat"]');
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');
  const first = await page.send('before the outage', 1);
  assert.match(first.body, /sealed to your client/);

  // The gateway drops the connection part-way through the reply.
  await armDevServerFault(server, 'cut', CHAT_PATH);
  const cut = await page.send('cut mid-reply', 3);
  assert.match(cut.body, /The connection dropped before the reply finished/);
  assert.ok(cut.alerts.some((a) => a.includes('Connection dropped')), cut.alerts.join(' | '));
  for (const text of [cut.body, ...cut.alerts]) assert.doesNotMatch(text, /verification/);

  // The gateway is stopped before the next send.
  const port = Number(new URL(server.url).port);
  await server.close();
  server = null;
  const gone = await page.send('while it is stopped', 5);
  assert.match(gone.body, /Could not reach the gateway/);
  assert.ok(gone.alerts.some((a) => a.includes('Could not reach the gateway')), gone.alerts.join(' | '));
  for (const text of [gone.body, ...gone.alerts]) assert.doesNotMatch(text, /did not pass verification/);

  // Back on the same port with the same state: the next send is answered and the outage's
  // alerts, banners and badge are gone.
  ({ server } = await startSignedInDevServer(source, { localModels: false, stateDir, port }));
  const back = await page.send('after it is back', 7);
  assert.match(back.body, /sealed to your client/);
  assert.deepEqual(back.alerts, []);
  for (const text of back.banners) assert.doesNotMatch(text, /Load failed|unreachable|Could not reach/i);
});
