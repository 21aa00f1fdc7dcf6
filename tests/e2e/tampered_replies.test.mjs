// The real window against a gateway whose replies are bent on the way: the host posts every
// confidential request through the tampering proxy (tools/tamper-proxy), and each reply row of its
// case table runs in a fresh chat. The user must end up with what the row expects, on the screen
// and in the chat store on disk, and the next send is answered as usual.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { devServerAvailable, devServerUser, makeHome, startAppOnGateway, startSignedInDevServer } from './harness.mjs';
import { AccountPage } from './accountPage.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const ready = devServerAvailable(source, { bundlesPage: false });
const lib = (name) => import(pathToFileURL(join(source, 'tools/tamper-proxy/lib', name)).href);

let server;
let proxy;
let home;
let app;
let page;
let rows = [];
let checks;

class ChatWindow extends AccountPage {
  chatIds() {
    return this.session.execute(
      'return [...document.querySelectorAll(\'[data-testid="chat-row"]\')].map((el) => el.dataset.chatId);',
    );
  }

  /** Sends `text`, waits for the turn to end, and gathers what the user has of reply `index`. */
  async send(text, index, keepAlerts = false) {
    await this.fill('[data-testid="composer-input"]', text);
    await this.click('[data-testid="composer-send"]');
    await this.session.waitFor(`return document.querySelectorAll('[data-testid="chat-message"]').length > ${index};`, 60000);
    await this.session.waitFor(
      `return !document.querySelector('[data-testid="composer-stop"]') && !document.querySelector('[data-testid="chat-message"][data-streaming="true"]');`,
      90000,
    );
    const seen = await this.session.execute(
      `const reply = document.querySelectorAll('[data-testid="chat-message"]')[arguments[0]];
       const alerts = [...document.querySelectorAll('[data-testid="chat-alert"]')].map((a) => a.textContent);
       if (!arguments[1]) for (const close of document.querySelectorAll('[data-testid="chat-alert"] button')) close.click();
       const banners = [...document.querySelectorAll('[data-testid="trust-banner"], [data-testid="trust-status-badge"]')]
         .map((el) => el.textContent);
       return {
         id: reply.dataset.messageId,
         body: reply.querySelector('[data-testid="chat-message-body"]').textContent,
         notVerifiedMark: !!reply.querySelector('[data-testid="reply-not-verified"]'),
         drawn: [...reply.querySelectorAll('[data-testid="chat-message-body"] :is(h1,h2,h3,h4,h5,h6,a,img,strong,b,em)')]
           .map((el) => ({ tag: el.tagName, text: el.textContent })),
         unverifiedPartialMark: !!reply.querySelector('[data-testid="reply-unverified-partial"]'),
         alerts,
         banners,
       };`,
      [index, keepAlerts],
    );
    // The reply's menu says how its transcript checked out.
    await this.session.execute(
      `document.querySelector('[data-message-id="' + arguments[0] + '"] [data-testid="more-actions"]').click();`,
      [seen.id],
    );
    await this.session.waitFor(`return !!document.querySelector('[role="menu"] [data-testid="reply-trust"]');`, 10000);
    seen.menuTranscript = await this.session.execute(
      `const transcript = document.querySelector('[role="menu"] [data-testid="reply-trust"]').dataset.transcript ?? null;
       document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
       return transcript;`,
    );
    return seen;
  }

  /** The message's stored content, once the turn's last write has reached the store. */
  async stored(chatId, messageId) {
    let content = '';
    for (let tries = 0; tries < 200 && content === ''; tries += 1) {
      const answer = await this.session.invoke('desktop_get_chat_messages', { chatId });
      assert.equal(answer.ok, true, answer.error);
      content = answer.value.find((m) => m.id === messageId)?.content ?? '';
    }
    return content;
  }
}

before(async () => {
  if (!ready) return;
  const { CASES, CHAT_PATH } = await lib('cases.js');
  checks = await lib('expectations.js');
  rows = CASES.filter((row) => row.path === CHAT_PATH);
  const { startTamperProxy } = await lib('proxy.js');
  ({ server } = await startSignedInDevServer(source, { localModels: false }));
  proxy = await startTamperProxy({ upstream: server.url });
  server.ctx.publicBase = proxy.url;
  home = makeHome();
  app = await startAppOnGateway(home, { url: proxy.url });
  page = new ChatWindow(app.session);
  await page.signInWithPassword(devServerUser.username, devServerUser.password);
  await page.signedIn();
  // The shortest idle limit, so the keep-alive row ends in half a minute.
  await page.session.execute("localStorage.setItem('quorvel.chat.streamTimeoutMs', '30000');");
});

after(async () => {
  if (app) await app.stop();
  if (home) home.remove();
  if (proxy) await proxy.close();
  if (server) await server.close();
});

test('every bent reply ends as its row expects, and the next send works', { skip: !ready, timeout: 600_000 }, async (t) => {
  for (const row of rows) {
    await t.test(`${row.name}: ${row.what}`, async () => {
      const before = new Set(await page.chatIds());
      await page.click('[data-testid="new-chat"]');
      await page.waitFor('[data-testid="composer-input"]:not([disabled])');
      proxy.arm(row.name, row.count ?? 1);
      const bent = await page.send(`tamper case ${row.name}`, 1, checks.isNetworkFault(row));
      await page.session.waitFor(
        `return [...document.querySelectorAll('[data-testid="chat-row"]')].some((el) => !${JSON.stringify([...before])}.includes(el.dataset.chatId));`,
        60000,
      );
      const chatId = (await page.chatIds()).find((id) => !before.has(id));
      bent.stored = await page.stored(chatId, bent.id);
      bent.beaconConnections = proxy.beaconConnections();
      proxy.reset();
      assert.deepEqual(checks.problemsAfter(row, bent), []);
      const next = await page.send(`after ${row.name}`, 3);
      next.stored = await page.stored(chatId, next.id);
      assert.deepEqual(checks.problemsWithGoodReply(next), []);
    });
  }
});
