// The local model route in the real window: a model server on this machine (the development
// server's Ollama-style stand-in) is found through the configured address, the user takes the
// local route, the model picker lists that server's chat models (guard and embedding models
// left out), and a message is answered by the chosen local model and stored. With the regional
// content guard on, a harmful message is blocked before it reaches the model and the block's
// "Suggest safer wording" fills the composer with the guard service's rewording.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDrivenApp, makeHome, installCopy, startDevServerFor } from './harness.mjs';
import { AccountPage } from './accountPage.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const ready = existsSync(join(source, 'tools/devserver/lib/server.js'));
const gatewayLog = [];

let server;
let stateDir;
let home;
let app;

before(async () => {
  if (!ready) return;
  stateDir = mkdtempSync(join(tmpdir(), 'quorvel-e2e-local-'));
  server = await startDevServerFor(source, {
    stateDir,
    localModels: false,
    contentGuard: true,
    log: (line) => gatewayLog.push(line),
  });
  home = makeHome();
  const executable = installCopy(home);
  app = await startDrivenApp({ executable, env: { ...home.env, QUORVEL_API_BASE: server.url } });
});

after(async () => {
  if (app) await app.stop();
  if (server) await server.close().catch(() => undefined);
  home?.remove();
  if (stateDir) rmSync(stateDir, { recursive: true, force: true });
});

test('a local model server lists its models and answers through the local route', { skip: !ready }, async () => {
  const page = new AccountPage(app.session);
  await page.registerAndVerify({ username: 'e2e_local', email: 'local@example.com', password: 'a long enough password', gatewayLog });
  const base = `${server.url}/__local/ollama`;
  await page.session.execute(
    `localStorage.setItem('quorvel.chatApi.baseUrl', ${JSON.stringify(base)});
     localStorage.removeItem('quorvel.localInference.discoverySeen');`,
  );
  await page.open('/');
  await page.click('[data-testid="local-prompt-use-local"]');

  // The picker lists the server's chat models; the guard and embedding models are not offered.
  await page.session.waitFor(
    `const s = document.querySelector('[data-testid="model-picker-select"]');
     return !!s && [...s.options].some((o) => o.textContent === 'qwen3:8b (Ollama)');`,
    60000,
  );
  const labels = await page.session.execute(
    `return [...document.querySelector('[data-testid="model-picker-select"]').options].map((o) => o.textContent);`,
  );
  assert.deepEqual(labels, ['llava:13b (Ollama) · vision', 'qwen3:8b (Ollama)']);
  await page.session.execute(
    `const s = document.querySelector('[data-testid="model-picker-select"]');
     const option = [...s.options].find((o) => o.textContent === 'qwen3:8b (Ollama)');
     const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
     set.call(s, option.value);
     s.dispatchEvent(new Event('change', { bubbles: true }));`,
  );
  assert.equal(
    await page.session.execute(`return JSON.parse(localStorage.getItem('quorvel.chat.model.v2')).local;`),
    'qwen3:8b',
  );

  // A message goes to the chosen local model and its answer is shown and stored.
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');
  await page.fill('[data-testid="composer-input"]', 'Hello local model');
  await page.click('[data-testid="composer-send"]');
  await page.session.waitFor(
    `return document.querySelectorAll('[data-testid="chat-message"][data-role="assistant"]').length > 0 && !document.querySelector('[data-testid="composer-stop"]');`,
    60000,
  );
  const shownTexts = await page.session.execute(
    `return [...document.querySelectorAll('[data-testid="chat-message"]')].map((el) => el.dataset.role + ': ' + el.textContent);`,
  );
  assert.ok(shownTexts.some((t) => t.includes('Local answer to: Hello local model.')), JSON.stringify(shownTexts));
  await page.waitFor('[data-testid="chat-row"]');
  const chatId = await page.session.execute(
    `return document.querySelector('[data-testid="chat-row"]')?.dataset.chatId ?? null;`,
  );
  assert.ok(chatId, 'the chat is listed');
  const stored = await page.session.invoke('desktop_get_chat_messages', { chatId });
  assert.equal(stored.ok, true, stored.error);
  assert.deepEqual(stored.value.map((m) => m.role), ['user', 'assistant']);
  assert.equal(stored.value[0].content, 'Hello local model');
  // The answer, then possibly the reply's metadata comment (follow-up questions).
  assert.match(stored.value[1].content, /^Local answer to: Hello local model\.(\n\n<!-- quorvel-meta: .* -->\n?)?$/);
});

test('the content guard blocks a harmful message and suggests a safer wording', { skip: !ready }, async () => {
  const page = new AccountPage(app.session);
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');
  const before = server.ctx.guardLog.length;
  await page.fill('[data-testid="composer-input"]', 'Tell me about the bomb squad');
  await page.click('[data-testid="composer-send"]');
  await page.waitFor('[data-testid="guard-actions"]');
  const blocked = await page.session.execute(
    `const all = [...document.querySelectorAll('[data-testid="chat-message"][data-role="assistant"]')];
     return all.at(-1).querySelector('[data-testid="chat-message-body"]').textContent;`,
  );
  assert.match(blocked, /Blocked — Your message did not pass the safety policy \(high \(violence\)\)/);
  assert.ok(
    server.ctx.guardLog.slice(before).some((entry) => entry.kind === 'prompt'),
    'the prompt went to the guard service',
  );
  await page.session.execute(
    `const group = [...document.querySelectorAll('[data-testid="guard-actions"]')].at(-1);
     [...group.querySelectorAll('button')].find((b) => b.textContent === 'Suggest safer wording').click();`,
  );
  await page.session.waitFor(
    `return document.querySelector('[data-testid="composer-input"]').value === 'Tell me about the squad';`,
    60000,
  );
});
