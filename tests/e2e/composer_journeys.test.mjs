// Attachments, folder context and skills through the composer in the real window, against the
// development gateway: a PDF and a picture picked with the attach button reach the engine as
// the extracted text block and the resized picture; a note added to a folder's shared context
// reaches the engine from a new chat of that folder; a reply saved as a skill is drafted,
// edited and published to the catalogue.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDrivenApp, makeHome, installCopy, ed25519PublicKeyOfSeed, lastEngineChatRequest, loadPageFixtures, startDevServerFor } from './harness.mjs';
import { AccountPage } from './accountPage.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const web = join(source, 'web');
const ready =
  existsSync(join(source, 'tools/node_modules/@noble/post-quantum')) &&
  existsSync(join(source, 'tools/devserver/lib/server.js')) &&
  existsSync(join(web, 'node_modules/esbuild')) &&
  existsSync(join(web, 'dist/assets')) &&
  readdirSync(join(web, 'dist/assets')).some((name) => /^pdf\.worker.*\.mjs$/.test(name));
const seedHex = '9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60';

let server;
let home;
let app;
let page;
let answersFile;
const gatewayLog = [];

class ComposerPage extends AccountPage {
  async send(text) {
    await this.fill('[data-testid="composer-input"]', text);
    await this.click('[data-testid="composer-send"]');
    await this.session.waitFor('return !!document.querySelector(\'[data-testid="composer-stop"]\');', 60000);
    await this.session.waitFor('return !document.querySelector(\'[data-testid="composer-stop"]\');', 60000);
  }

  count(selector) {
    return this.session.execute('return document.querySelectorAll(arguments[0]).length;', [selector]);
  }

  lastReply() {
    return this.session.execute(
      `const replies = [...document.querySelectorAll('[data-testid="chat-message"][data-role="assistant"]')];
       return replies.at(-1)?.querySelector('[data-testid="chat-message-body"]').textContent ?? null;`,
    );
  }

  /** Opens the context menu of an element as a right click does. */
  async contextMenu(selector) {
    await this.waitFor(selector);
    await this.session.execute(
      `const el = document.querySelector(arguments[0]);
       const box = el.getBoundingClientRect();
       el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.x + 4, clientY: box.y + 4 }));`,
      [selector],
    );
  }

  async closeSheet(testId) {
    await this.click(`[data-testid="${testId}"] > button:last-child`);
    await this.session.waitFor(`return !document.querySelector('[data-testid="${testId}"]');`);
  }
}

/** A text PDF and a large PNG, made by the page's own fixture module (bundled for Node). */
async function makeFiles(dir) {
  const fixtures = await loadPageFixtures(source, dir);
  const pdf = join(dir, 'report.pdf');
  const png = join(dir, 'photo.png');
  writeFileSync(
    pdf,
    fixtures.textPdf(['Quarterly report\nRevenue grew by twelve percent in the third quarter.\nCosts stayed flat.']),
  );
  writeFileSync(png, fixtures.pngImage(1800, 1000));
  return { pdf, png };
}

before(async () => {
  if (!ready) return;
  server = await startDevServerFor(source, {
    localModels: false,
    // The engine's chat model takes pictures, so a send with a picture goes without a question.
    models: {
      taskModel: 'google/gemma-4-E4B-it',
      engineModels: [
        { id: 'quorvel-dev-chat', capabilities: ['completion', 'tools', 'vision'] },
        { id: 'google/gemma-4-E4B-it', capabilities: ['completion'] },
      ],
    },
    clientPublicKey: new Uint8Array(Buffer.from(ed25519PublicKeyOfSeed(seedHex), 'base64url')),
    log: (line) => gatewayLog.push(line),
  });
  home = makeHome();
  const files = await makeFiles(home.root);
  answersFile = join(home.root, 'dialog-answers.json');
  writeFileSync(answersFile, JSON.stringify({ files: [files.pdf, files.png] }));
  const executable = installCopy(home, { 'kiv-envelope-signing-seed.hex': `${seedHex}\n` });
  app = await startDrivenApp({
    executable,
    env: { ...home.env, QUORVEL_API_BASE: server.url, QUORVEL_TEST_DIALOG_ANSWERS: answersFile },
  });
  page = new ComposerPage(app.session);
  await page.registerAndVerify({ username: 'e2e_attacher', email: 'attacher@example.com', password: 'a long enough password', gatewayLog });
  await page.open('/');
  await page.session.execute(
    `localStorage.setItem('quorvel.userIntro.completed', '1');
     window.dispatchEvent(new Event('quorvel:user-intro-completed'));`,
  );
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');
});

after(async () => {
  if (app) await app.stop();
  if (server) await server.close().catch(() => undefined);
  home?.remove();
});

test('a PDF and a picture attached in the composer reach the engine as text and a resized picture', { skip: !ready }, async () => {
  await page.click('[data-testid="composer-attach"]');
  await page.session.waitFor(
    'return document.querySelectorAll(\'[data-testid="pending-attachment"]\').length === 2;',
    60000,
  );
  const names = await page.session.execute(
    'return [...document.querySelectorAll(\'[data-testid="pending-attachment"]\')].map((el) => el.dataset.fileName);',
  );
  assert.deepEqual(names, ['report.pdf', 'photo.png']);

  await page.send('How much did revenue grow?');
  assert.equal(await page.count('[data-testid="pending-attachment"]'), 0, 'the send took the attachments');
  const request = await lastEngineChatRequest(server);
  for (const piece of ['# Attached documents', '## report.pdf', 'Revenue grew by twelve percent', '## photo.png']) {
    assert.ok(request.lastUserText.includes(piece), `the engine got ${piece}: ${request.lastUserText.slice(0, 400)}`);
  }
  assert.ok(request.lastUserText.trimEnd().endsWith('How much did revenue grow?'));
  assert.equal(request.pictures, 1);
  assert.match(await page.lastReply(), /Pictures in your last message: image\/jpeg 1536×853/);
  // The stored user message holds what the user typed, not the documents' text.
  assert.equal(await page.count('[data-testid="chat-message"][data-role="user"]'), 1);
  const shown = await page.text('[data-testid="chat-message"][data-role="user"] [data-testid="chat-message-body"]');
  assert.ok(!shown.includes('Revenue grew'), shown);
});

test("a folder's shared context reaches a new chat of that folder", { skip: !ready }, async () => {
  // The first chat may have been filed into a (closed) folder after its reply: open them all.
  await page.session.waitFor('return !!document.querySelector(\'[data-testid="chat-row"], [data-testid="folder"]\')', 60000);
  await page.session.execute('document.querySelector(\'button[aria-label="Expand all folders"]:not([disabled])\')?.click();');
  // Move the chat into a new folder "Finance".
  await page.contextMenu('[data-testid="chat-row"]');
  await page.click('[data-testid="chat-menu"] [data-action="move"]');
  await page.fill('[data-testid="move-new-folder-name"]', 'Finance');
  await page.click('[data-testid="move-new-folder"]');
  const folder = '[data-testid="folder"][data-path="Finance"]';
  await page.waitFor(folder);

  // Add a note to its shared context.
  await page.contextMenu(`${folder} [data-testid="folder-label"]`);
  await page.click('[data-testid="folder-menu"] [data-action="sharedContext"]');
  await page.waitFor('[data-testid="shared-context-dialog"]');
  await page.fill('[data-testid="shared-context-note-title"]', 'Currency');
  await page.fill('[data-testid="shared-context-note-body"]', 'Figures are in euros.');
  await page.click('[data-testid="shared-context-add-note"]');
  await page.waitFor('[data-testid="shared-context-own"] [data-testid="shared-context-item"]');
  await page.closeSheet('shared-context-dialog');

  // A new chat in the folder is a draft that already shows the folder's chip; the chat state
  // keeps the folder, so its first send carries the note and stores the chat in the folder.
  await page.contextMenu(`${folder} [data-testid="folder-label"]`);
  await page.click('[data-testid="folder-menu"] [data-action="newChat"]');
  await page.session.waitFor('return document.querySelectorAll(\'[data-testid="chat-message"]\').length === 0;');
  await page.session.waitFor(
    'return document.querySelector(\'[data-testid="shared-context-chip"]\')?.textContent.includes("Finance");',
    30000,
  );
  assert.ok(
    await page.session.execute(`return document.querySelector('${folder} [data-testid="folder-label"]')?.textContent.endsWith('1');`),
    'the draft is not stored before its first send',
  );
  await page.send('Which currency are the numbers in?');
  const request = await lastEngineChatRequest(server);
  assert.ok(request.lastUserText.includes('# Shared context (folder)'), request.lastUserText.slice(0, 400));
  assert.ok(request.lastUserText.includes('Figures are in euros.'));
  assert.ok(request.lastUserText.trimEnd().endsWith('Which currency are the numbers in?'));
  // The first send stored the draft in the folder: both chats are in it.
  await page.session.waitFor(
    `return document.querySelector('${folder} [data-testid="folder-label"]')?.textContent.endsWith('2');`,
  );
});

test('a reply saved as a skill is drafted, edited and published to the catalogue', { skip: !ready }, async () => {
  await page.click('[data-testid="chat-message"][data-role="assistant"] [data-testid="save-as-skill"]');
  await page.session.waitFor(
    'return document.querySelector(\'[data-testid="skills-sheet"]\')?.dataset.view === "editor";',
  );
  const seeded = await page.session.execute('return document.querySelector(\'[data-testid="skill-title"]\').value;');
  assert.equal(seeded, 'Which currency are the numbers in?');
  const seededDraft = await page.session.invoke('desktop_load_skill_draft', { draftKey: 'new' });
  assert.equal(seededDraft.value?.title, seeded, 'the seed is saved as the new draft at once');

  await page.fill('[data-testid="skill-title"]', 'Report the currency');
  await page.fill('[data-testid="skill-steps"]', 'Read the folder notes\nName the currency');
  await page.click('[data-testid="skill-save-draft"]');
  await page.waitFor('[data-testid="skill-saved-notice"]');
  const edited = await page.session.invoke('desktop_load_skill_draft', { draftKey: 'new' });
  assert.equal(edited.value?.title, 'Report the currency');
  assert.equal(edited.value?.stepsText, 'Read the folder notes\nName the currency');

  await page.click('[data-testid="skill-publish"]');
  await page.session.waitFor(
    'return document.querySelector(\'[data-testid="skills-sheet"]\')?.dataset.view === "detail";',
    30000,
  );
  assert.equal(await page.text('[data-testid="skill-detail-title"]'), 'Report the currency');
  const published = (await (await fetch(`${server.url}/v1/skills?offset=0&limit=20&q=currency`)).json()).skills;
  assert.deepEqual(published.map((s) => s.title), ['Report the currency']);
  const cleared = await page.session.invoke('desktop_load_skill_draft', { draftKey: 'new' });
  assert.equal(cleared.value ?? null, null, 'publishing clears the draft');
});
