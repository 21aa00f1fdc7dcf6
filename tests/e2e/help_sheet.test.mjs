// The help sheet in the real window against the development gateway: "/help <question>" in the
// composer prepares the confidential route for the task model, streams an answer grounded in
// the built-in manual, and nothing of it enters the chat.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startAppOnGateway, devServerAvailable, devServerUser, makeHome, startSignedInDevServer } from './harness.mjs';
import { AccountPage } from './accountPage.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const ready = devServerAvailable(source, { bundlesPage: false });

let server;
let home;
let app;

before(async () => {
  if (!ready) return;
  ({ server } = await startSignedInDevServer(source, { localModels: false }));
  home = makeHome();
  app = await startAppOnGateway(home, server);
});

after(async () => {
  await app?.stop();
  await server?.close().catch(() => undefined);
  home?.remove();
});

test('"/help" answers a question from the manual in the help sheet', { skip: !ready }, async () => {
  const page = new AccountPage(app.session);
  await page.signInWithPassword(devServerUser.username, devServerUser.password);
  await page.signedIn();
  await page.open('/');
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');

  await page.fill('[data-testid="composer-input"]', '/help How do I export a PDF?');
  await page.click('[data-testid="composer-send"]');
  await page.waitFor('[data-testid="help-sheet"]');
  const help = await page.session.waitFor(
    `const error = document.querySelector('[data-testid="help-error"]');
     if (error) return { error: error.textContent };
     const answer = document.querySelector('[data-testid="help-answer"]');
     return answer && answer.dataset.streaming === 'false' ? { answer: answer.textContent } : null;`,
    60000,
  );
  assert.equal(help.error, undefined, help.error);
  // The development engine answers "From the manual, …" only from manual excerpts in the request
  // (otherwise it would echo the question, which names PDF as well).
  assert.match(help.answer, /^From the manual, "[^"]+": .*PDF/s, help.answer);
  assert.equal(
    await page.session.execute('return document.querySelector(\'[data-testid="help-question"]\').textContent;'),
    'How do I export a PDF?',
  );
  // The question went to the sheet, not into a chat.
  assert.equal(await page.session.execute('return document.querySelector(\'[data-testid="composer-input"]\').value;'), '');
  assert.equal(await page.session.execute('return document.querySelectorAll(\'[data-testid="chat-message"]\').length;'), 0);
});
