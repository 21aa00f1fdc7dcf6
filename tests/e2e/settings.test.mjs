// The settings sheet in the real window against the local development gateway: a link opens it
// at the attested-API verification tab, the chat folder moves with the copy question, Advanced
// opens the diagnostics log, and an API key is minted and revoked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { AppWindow, makeHome, startDrivenApp, startDevServerFor } from './harness.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const USER = { username: 'settings_user', password: 'a long enough password', email: 'settings@acme.example' };

let server;
let stateDir;
let home;
let app;
let win;
let answersFile;

async function gateway(path, { method = 'GET', body, token } = {}) {
  const res = await fetch(`${server.url}${path}`, {
    method,
    headers: {
      ...(body ? { 'Content-Type': 'application/json' } : {}),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: body ? JSON.stringify(body) : undefined,
  });
  return res.json();
}

async function fill(selector, text) {
  await app.session.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`, 60000);
  await app.session.execute(
    `const input = document.querySelector(arguments[0]);
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     setValue.call(input, arguments[1]);
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    [selector, text],
  );
}

function text(selector) {
  return app.session.execute(
    'const el = document.querySelector(arguments[0]); return el ? el.textContent : null;',
    [selector],
  );
}

function waitForText(selector, pattern, timeoutMs = 60000) {
  return app.session.waitFor(
    `const el = document.querySelector(${JSON.stringify(selector)});
     return !!el && new RegExp(${JSON.stringify(pattern.source)}).test(el.textContent);`,
    timeoutMs,
  );
}

// A click through the page (for controls a re-render may replace between finding and clicking).
async function jsClick(selector) {
  await app.session.waitFor(`const el = document.querySelector(${JSON.stringify(selector)}); return !!el && !el.disabled;`, 60000);
  await app.session.execute('document.querySelector(arguments[0]).click()', [selector]);
}

async function signIn() {
  await app.session.command('POST', '/url', { url: 'quorvel://localhost/login' });
  await fill('#login-identifier', USER.username);
  await fill('#login-password', USER.password);
  await app.session.waitFor('const b = document.querySelector("#login-submit"); return !!b && !b.disabled;', 60000);
  await app.session.execute('document.querySelector("#login-submit").click()');
  try {
    await app.session.waitFor('return !!document.querySelector(\'[data-testid="account-footer"][data-signed-in="true"]\')', 90000);
  } catch (error) {
    const shown = await app.session.execute('return location.href + " :: " + document.body.innerText.slice(0, 600)');
    throw new Error(`${error.message}\n${shown}`);
  }
}

before(async () => {
  stateDir = mkdtempSync(join(tmpdir(), 'quorvel-e2e-settings-gateway-'));
  server = await startDevServerFor(source, { stateDir, users: [USER], log: () => undefined });
  home = makeHome();
  answersFile = join(home.root, 'dialog-answers.json');
  writeFileSync(answersFile, JSON.stringify({}));
  app = await startDrivenApp({
    env: { ...home.env, QUORVEL_API_BASE: server.url, QUORVEL_TEST_DIALOG_ANSWERS: answersFile },
  });
  win = new AppWindow(app.session);
});

after(async () => {
  if (app) await app.stop();
  if (server) await server.close().catch(() => undefined);
  home?.remove();
  if (stateDir) rmSync(stateDir, { recursive: true, force: true });
});

test('a settings link opens the attested-API verification tab and leaves the rest of the query', async () => {
  await win.open('/');
  await app.session.command('POST', '/url', {
    url: 'quorvel://localhost/?settings=inference&sub=zentora&x=1',
  });
  await app.session.waitFor(
    'return document.querySelector(\'[data-testid="settings-sheet"]\')?.dataset.section === "inference"',
    60000,
  );
  const tab = await app.session.execute(
    'return document.querySelector(\'[data-testid="settings-inference-tabs"] [aria-selected="true"]\')?.dataset.tab',
  );
  assert.equal(tab, 'zentora');
  assert.ok(await app.session.execute('return !!document.querySelector(\'[data-testid="zentora-panel-container"]\')'));
  const query = await app.session.execute('return location.search');
  const params = new URLSearchParams(query);
  assert.equal(params.get('settings'), null);
  assert.equal(params.get('sub'), 'zentora');
  assert.equal(params.get('x'), '1');
  await app.session.execute('document.querySelector(\'[data-testid="settings-close"]\').click()');
  await app.session.waitFor('return !document.querySelector(\'[data-testid="settings-sheet"]\')');
});

test('changing the chat folder asks whether to copy the chats, then copies them', async () => {
  await win.open('/');
  await win.openSettings();
  await win.showSettingsSection('folders');
  await app.session.waitFor('return /\\//.test(document.querySelector(\'[data-testid="chat-data-path"]\')?.textContent ?? "")', 60000);
  const oldRoot = await text('[data-testid="chat-data-path"]');
  mkdirSync(join(oldRoot, 'chats', 'e2e-marker'), { recursive: true });
  writeFileSync(join(oldRoot, 'chats', 'e2e-marker', 'conversation.md'), '---\ntitle: marker\n---\n');
  const newRoot = join(home.root, 'synced', 'Quorvel');
  mkdirSync(newRoot, { recursive: true });
  writeFileSync(answersFile, JSON.stringify({ folder: newRoot }));

  await win.click('[data-testid="folders-change"]');
  await app.session.waitFor('return !!document.querySelector(\'[data-testid="app-confirm-dialog"]\')', 60000);
  assert.match(await text('[data-testid="app-confirm-dialog"]'), /Copy existing chats/);
  await win.click('[data-testid="app-confirm-ok"]');
  await waitForText('[data-testid="chat-data-path"]', new RegExp(`${newRoot.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}$`));

  const reported = await app.session.invoke('desktop_get_chat_root');
  assert.equal(reported.value, newRoot);
  assert.ok(existsSync(join(newRoot, 'chats', 'e2e-marker', 'conversation.md')), 'the chats were copied');
  assert.ok(existsSync(join(oldRoot, 'chats', 'e2e-marker', 'conversation.md')), 'the originals stay');
  assert.ok(
    await app.session.execute('return !!document.querySelector(\'[data-testid="settings-sheet"]\')'),
    'the sheet stays open over the question',
  );
});

test('Advanced opens the diagnostics log', async () => {
  await win.open('/');
  await win.openSettings();
  await win.openDiagnosticsFromSettings();
  await app.session.waitFor('return !!document.querySelector(\'[data-testid="diagnostics-sheet"]\')', 60000);
  // The settings close as the log opens.
  await app.session.waitFor('return !document.querySelector(\'[data-testid="settings-sheet"]\')', 60000);
});

test('an API key is minted, shown once and revoked against the development gateway', async () => {
  await signIn();
  await win.open('/');
  await win.finishIntro();
  await jsClick('[data-testid="open-settings"]');
  await win.showSettingsSection('general');
  await app.session.waitFor('return !!document.querySelector(\'[data-testid="api-keys-slots"]\')', 60000);
  assert.match(await text('[data-testid="api-keys-slots"]'), /0 \/ 2/);

  await fill('[data-testid="api-key-label"]', 'e2e agent');
  await jsClick('[data-testid="api-key-create"]');
  await app.session.waitFor('return !!document.querySelector(\'[data-testid="api-key-secret-value"]\')', 60000);
  const secret = await text('[data-testid="api-key-secret-value"]');
  assert.match(secret, /^zk_dev_/);
  await waitForText('[data-testid="api-keys-slots"]', /1 \/ 2/);

  const { accessToken } = await gateway('/api/auth/login', {
    method: 'POST',
    body: { identifier: USER.username, password: USER.password },
  });
  const listed = await gateway('/api/zentora/keys', { token: accessToken });
  assert.equal(listed.keys.length, 1);
  assert.equal(listed.keys[0].label, 'e2e agent');
  assert.ok(secret.startsWith(listed.keys[0].prefix));
  assert.ok(!readFileSync(join(stateDir, 'state.json'), 'utf8').includes(secret), 'the gateway keeps no secret');
  const stored = await app.session.execute('return JSON.stringify({ ...localStorage, ...sessionStorage })');
  assert.ok(!stored.includes(secret), 'the page keeps no secret in its storage');

  await jsClick('[data-testid="api-key-stored"]');
  await jsClick('[data-testid="api-key-dismiss"]');
  await app.session.waitFor('return !document.querySelector(\'[data-testid="api-key-secret-value"]\')');
  await jsClick('[data-testid="api-key-revoke"]');
  await app.session.waitFor('return !!document.querySelector(\'[data-testid="api-key-revoke-dialog"]\')', 60000);
  await win.click('[data-testid="api-key-revoke-confirm"]');
  await waitForText('[data-testid="api-keys-slots"]', /0 \/ 2/);
  assert.ok(await app.session.execute('return !!document.querySelector(\'[data-testid="settings-sheet"]\')'));

  const after = await gateway('/api/zentora/keys', { token: accessToken });
  assert.equal(after.activeCount, 0);
  assert.equal(typeof after.keys[0].revokedAt, 'number');
});
