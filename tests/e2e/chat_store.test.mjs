// The chat store in the real window over the host's chat folder: a signed-in user files chats
// into folders and subfolders, moves them, searches the sidebar, schedules a task that the
// development gateway completes (its result lands in the transcript once), and lets
// Auto-organize file the chats nobody placed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import {
  startAppOnGateway,
  makeHome,
  ed25519PublicKeyOfSeed,
  envelopeSeedHex,
  startDevServerFor,
} from './harness.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const toolsReady = existsSync(join(source, 'tools/node_modules'));
const USER = { username: 'filer', password: 'a password for the test' };

let server;
let home;
let app;

/** The sidebar as a user works it. */
class Sidebar {
  constructor(session) {
    this.session = session;
  }

  waitFor(script, timeoutMs = 60000) {
    return this.session.waitFor(script, timeoutMs);
  }

  waitForSelector(selector) {
    return this.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`);
  }

  async click(selector) {
    await this.waitFor(`const el = document.querySelector(${JSON.stringify(selector)}); return !!el && !el.disabled;`);
    await this.session.execute('document.querySelector(arguments[0]).click();', [selector]);
  }

  async fill(selector, text) {
    await this.waitForSelector(selector);
    await this.session.execute(
      `const input = document.querySelector(arguments[0]);
       const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
       setValue.call(input, arguments[1]);
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      [selector, text],
    );
  }

  async rightClick(selector) {
    await this.waitForSelector(selector);
    await this.session.execute(
      `const el = document.querySelector(arguments[0]);
       const box = el.getBoundingClientRect();
       el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 5, clientY: box.top + 5 }));`,
      [selector],
    );
  }

  async chatMenu(title, action) {
    await this.rightClick(`[data-testid="folder-sidebar"] [data-testid="chat-row"][data-chat-title=${JSON.stringify(title)}]`);
    await this.click(`[data-testid="chat-menu"] [data-action="${action}"]`);
  }

  async folderMenu(path, action) {
    await this.rightClick(`[data-testid="folder"][data-path=${JSON.stringify(path)}] > div`);
    await this.click(`[data-testid="folder-menu"] [data-action="${action}"]`);
  }

  async moveChat(title, { to, newFolder }) {
    await this.chatMenu(title, 'move');
    await this.waitForSelector('[data-testid="move-picker"]');
    if (newFolder) {
      await this.fill('[data-testid="move-new-folder-name"]', newFolder);
      await this.click('[data-testid="move-new-folder"]');
    } else {
      await this.click(`[data-testid="move-target"][data-path=${JSON.stringify(to)}]`);
    }
    await this.waitFor('return !document.querySelector(\'[data-testid="move-picker"]\')');
  }

  /** Types `text` into the composer, sends it and waits for the reply to end. */
  async send(text) {
    await this.waitForSelector('[data-testid="composer-input"]');
    await this.session.execute(
      `const box = document.querySelector('[data-testid="composer-input"]');
       const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
       setValue.call(box, arguments[0]);
       box.dispatchEvent(new Event('input', { bubbles: true }));`,
      [text],
    );
    await this.click('[data-testid="composer-send"]');
    await this.waitFor(`const reply = document.querySelector('[data-testid="chat-message"][data-role="assistant"] [data-testid="chat-message-body"]');
      return !!reply && reply.textContent.trim() !== '' && !document.querySelector('[data-testid="composer-stop"]');`);
  }

  async answerPrompt(text) {
    await this.fill('[data-testid="app-prompt-input"]', text);
    await this.click('[data-testid="app-prompt-ok"]');
  }
}

/** Every conversation.md below the chats folder, by path relative to it. */
function transcripts(chatsDir) {
  const out = new Map();
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name === 'conversation.md') out.set(relative(chatsDir, dir), readFileSync(path, 'utf8'));
    }
  };
  walk(chatsDir);
  return out;
}

function folderOf(chatsDir, title) {
  for (const [folder, text] of transcripts(chatsDir)) if (text.includes(`\ntitle: ${title}\n`)) return folder;
  return null;
}

before(async () => {
  if (!toolsReady) return;
  // Auto-organize asks the task model over the confidential channel: the window signs its
  // envelopes with a test seed the gateway knows.
  server = await startDevServerFor(source, {
    users: [USER],
    clientPublicKey: new Uint8Array(Buffer.from(ed25519PublicKeyOfSeed(envelopeSeedHex), 'base64url')),
  });
  home = makeHome();
  app = await startAppOnGateway(home, server);
});

after(async () => {
  if (app) await app.stop();
  if (server) await server.close().catch(() => undefined);
  home?.remove();
});

test('folders, moves, search and a scheduled task in the real window', { skip: !toolsReady }, async () => {
  const { session } = app;
  const sidebar = new Sidebar(session);

  await session.command('POST', '/url', { url: 'quorvel://localhost/login' });
  await sidebar.fill('#login-identifier', USER.username);
  await sidebar.fill('#login-password', USER.password);
  await sidebar.click('#login-submit');
  await sidebar.waitForSelector('[data-testid="account-footer"][data-signed-in="true"]');
  await session.command('POST', '/url', { url: 'quorvel://localhost/' });
  await sidebar.waitForSelector('[data-testid="folder-sidebar"] [data-testid="sidebar-list"]');

  const root = (await session.invoke('desktop_get_chat_root')).value;
  assert.ok(root, 'the default chat root was made');
  const chatsDir = join(root, 'chats');

  // The sidebar's New chat opens a draft: nothing is stored, and no row appears, until its
  // first send. Pressing it again keeps the one empty draft.
  await sidebar.click('[data-testid="folder-sidebar"] [data-testid="new-chat"]');
  await sidebar.click('[data-testid="folder-sidebar"] [data-testid="new-chat"]');
  await sidebar.waitForSelector('[data-testid="composer-input"]:not([disabled])');
  assert.equal(await session.execute('return document.querySelectorAll(\'[data-testid="chat-row"]\').length;'), 0);
  assert.equal(existsSync(chatsDir) ? transcripts(chatsDir).size : 0, 0, 'a draft leaves nothing on disk');
  await sidebar.send('Hello there');
  await sidebar.waitFor(`return document.querySelectorAll('[data-testid="folder-sidebar"] [data-testid="chat-row"]').length === 1;`);
  assert.equal(transcripts(chatsDir).size, 1);

  // Three more saved chats, made and titled through the host.
  for (const title of ['Tax return 2025', 'Kyoto trip', 'Weekly digest']) {
    const created = await session.invoke('desktop_create_chat', { preferredChatId: null });
    assert.equal(created.ok, true, JSON.stringify(created));
    await session.invoke('desktop_touch_chat_meta', { chatId: created.value.id, title });
    await session.invoke('desktop_add_chat_message', {
      chatId: created.value.id, id: null, role: 'user', content: `About ${title.toLowerCase()}`, timestamp: Date.now(),
    });
  }
  await session.execute('window.dispatchEvent(new Event("focus"));');
  await sidebar.waitFor(`return document.querySelectorAll('[data-testid="folder-sidebar"] [data-testid="chat-row"]').length === 4;`);

  // A new top-level folder from the move picker, then a subfolder from the folder's menu.
  await sidebar.moveChat('Kyoto trip', { newFolder: 'Travel' });
  await sidebar.waitForSelector('[data-testid="folder"][data-path="Travel"]');
  assert.match(folderOf(chatsDir, 'Kyoto trip'), /^travel\/kyoto-trip--[0-9a-f]{6,}$/);

  await sidebar.folderMenu('Travel', 'newSubfolder');
  await sidebar.answerPrompt('Japan');
  await sidebar.waitForSelector('[data-testid="folder"][data-path="Travel/Japan"]');
  await sidebar.moveChat('Kyoto trip', { to: 'Travel/Japan' });
  await sidebar.waitFor(`return !!document.querySelector('[data-testid="folder"][data-path="Travel/Japan"] [data-testid="chat-row"]');`);
  assert.match(folderOf(chatsDir, 'Kyoto trip'), /^travel\/japan\/kyoto-trip--[0-9a-f]{6,}$/);

  await sidebar.moveChat('Tax return 2025', { newFolder: 'Finance' });
  await sidebar.waitForSelector('[data-testid="folder"][data-path="Finance"]');
  assert.match(folderOf(chatsDir, 'Tax return 2025'), /^finance\/tax-return-2025--[0-9a-f]{6,}$/);

  // Search: a title match, then a match on the folder path only.
  await sidebar.fill('[data-testid="sidebar-search"]', 'tax');
  await sidebar.waitFor(`const rows = document.querySelectorAll('[data-testid="search-results"] [data-testid="chat-row-title"]');
    return rows.length === 1 && rows[0].textContent === 'Tax return 2025';`);
  await sidebar.fill('[data-testid="sidebar-search"]', 'japan');
  await sidebar.waitFor(`const rows = document.querySelectorAll('[data-testid="search-results"] [data-testid="chat-row-title"]');
    return rows.length === 1 && rows[0].textContent === 'Kyoto trip';`);
  await sidebar.fill('[data-testid="sidebar-search"]', 'nothing like this');
  await sidebar.waitForSelector('[data-testid="sidebar-no-matches"]');
  await sidebar.fill('[data-testid="sidebar-search"]', '');

  // A task scheduled for now: the gateway completes it and the result joins the transcript once.
  await sidebar.chatMenu('Weekly digest', 'schedule');
  await sidebar.waitFor('return !document.querySelector(\'[data-testid="schedule-loading"]\')');
  await sidebar.click('[data-testid="schedule-task"][data-task-id="research-digest"]');
  await sidebar.waitForSelector('[data-testid="schedule-task"][data-task-id="research-digest"][aria-pressed="true"]');
  await sidebar.click('[data-testid="schedule-now"]');
  await sidebar.click('[data-testid="schedule-submit"]');
  await sidebar.waitFor(`const n = document.querySelector('[data-testid="schedule-notice"]');
    return !!n && n.textContent === 'Completed · added to transcript';`);
  const countResults = () =>
    transcripts(chatsDir).get(folderOf(chatsDir, 'Weekly digest')).split('[Scheduled: Research digest]').length - 1;
  assert.equal(countResults(), 1);

  // Opening the sheet again syncs again; the result stays single.
  await session.execute('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));');
  await sidebar.waitFor('return !document.querySelector(\'[data-testid="schedule-sheet"]\')');
  await sidebar.chatMenu('Weekly digest', 'schedule');
  await sidebar.waitFor(`return [...document.querySelectorAll('[data-testid="schedule-run"]')].some((r) => r.dataset.status === 'completed' && r.textContent.includes('in transcript'));`);
  await sidebar.waitFor('return !document.querySelector(\'[data-testid="schedule-loading"]\')');
  assert.equal(countResults(), 1);
  await sidebar.waitFor(`return [...document.querySelectorAll('[data-testid="folder-sidebar"] [data-testid="chat-row"]')]
    .some((row) => row.dataset.chatTitle === 'Weekly digest' && row.querySelector('[data-testid="chat-row-preview"]').textContent.startsWith('[Scheduled: Research digest]'));`);

  // Auto-organize through the task model: the development engine names a folder after the first
  // word of a title. Chats placed by hand stay where they are.
  await session.execute('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));');
  await sidebar.waitFor('return !document.querySelector(\'[data-testid="schedule-sheet"]\')');
  await sidebar.click('[data-testid="auto-organize"]');
  await sidebar.click('[data-testid="auto-organize-start"]');
  await sidebar.waitForSelector('[data-testid="auto-organize-progress"]');
  await sidebar.waitFor('return !document.querySelector(\'[data-testid="auto-organize-progress"]\')');
  const notice = await session.execute('return document.querySelector(\'[data-testid="sidebar-notice"]\')?.textContent ?? null;');
  assert.ok(!String(notice).startsWith('Auto-organize finished'), `no failures reported: ${notice}`);
  await sidebar.waitForSelector('[data-testid="folder"][data-path="Weekly"]');
  assert.match(folderOf(chatsDir, 'Weekly digest'), /^weekly\/weekly-digest--[0-9a-f]{6,}$/);
  assert.match(folderOf(chatsDir, 'Kyoto trip'), /^travel\/japan\/kyoto-trip--[0-9a-f]{6,}$/);
  assert.match(folderOf(chatsDir, 'Tax return 2025'), /^finance\/tax-return-2025--[0-9a-f]{6,}$/);
  assert.equal(countResults(), 1);
});
