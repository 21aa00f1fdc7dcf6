// Everyday desktop behaviour in the real window: files the page offers are saved where the
// save dialog says (and nowhere when it is cancelled), every control of the frame can be
// reached at every window size down to the minimum, and the page carries the window's title.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { AppWindow, startDrivenApp, makeHome } from './harness.mjs';

const APP_TITLE = 'Quorvel — Private AI Chat';
const MIN_WIDTH = 720;
const MIN_HEIGHT = 520;

let app;
let home;
let win;
let answersFile;
let saveDir;
let scratchDir;

// What the save dialog answers next (the shell reads the file at each dialog).
function answerSaveDialog(answers) {
  writeFileSync(answersFile, JSON.stringify(answers));
}

before(async () => {
  home = makeHome();
  answersFile = join(home.root, 'dialog-answers.json');
  saveDir = join(home.root, 'saved');
  scratchDir = join(home.env.XDG_CACHE_HOME, 'app.quorvel.desktop', 'downloads');
  answerSaveDialog({});
  app = await startDrivenApp({ env: { ...home.env, QUORVEL_TEST_DIALOG_ANSWERS: answersFile } });
  win = new AppWindow(app.session);
});

after(async () => {
  await app.stop();
  home.remove();
});

beforeEach(async () => {
  await setWindowSize(1120, 760);
  await app.session.execute('window.localStorage.clear()');
  mkdirSync(saveDir, { recursive: true });
  await win.open('/');
  // The page hears each download's outcome; the test records them as the page gets them.
  await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__outcomes = [];
     const shell = window.__QUORVEL_SHELL__;
     const channel = shell.createChannel((message) => window.__outcomes.push(message.payload));
     shell.invoke('plugin:event|listen', { event: 'download-outcome', handler: channel.id }).then(done, done);`,
  );
});

async function setWindowSize(width, height) {
  await app.session.command('POST', '/window/rect', { width, height });
}

async function nextOutcome(count) {
  await app.session.waitFor(`return window.__outcomes.length >= ${count}`);
  return app.session.execute(`return window.__outcomes[${count - 1}]`);
}

function filesIn(dir) {
  return existsSync(dir) ? readdirSync(dir) : [];
}

async function openDiagnostics() {
  await win.openSettings();
  await win.openDiagnosticsFromSettings();
  await app.session.waitFor('return !!document.querySelector(\'[data-testid="diagnostics-save"]\')');
}

test('"Save as file…" writes the log where the save dialog says; the page hears where', async () => {
  const dir = join(saveDir, 'diagnostics');
  answerSaveDialog({ saveInFolder: dir });
  await app.session.execute(
    `localStorage.setItem('quorvel.diagnostics.v1', JSON.stringify({ entries: [
       { ts: Date.UTC(2024, 0, 2, 3, 4, 5), level: 'warn', message: 'first' },
       { ts: Date.UTC(2024, 0, 2, 3, 4, 6), level: 'error', message: 'second', detail: 'détail ✓' } ] }));`,
  );
  await openDiagnostics();
  const shown = await app.session.execute(
    'return document.querySelector(\'[data-testid="diagnostics-text"]\').textContent',
  );
  assert.match(shown, /WARN first\n.*ERROR second \| détail ✓$/);
  await win.click('[data-testid="diagnostics-save"]');
  const outcome = await nextOutcome(1);
  assert.equal(outcome.outcome, 'saved', JSON.stringify(outcome));
  const [name] = filesIn(dir);
  assert.match(name, /^quorvel-diagnostics-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.log$/);
  assert.equal(outcome.path, join(dir, name));
  assert.equal(outcome.fileName, name);
  assert.equal(readFileSync(join(dir, name), 'utf8'), `${shown}\n`);
  assert.deepEqual(filesIn(scratchDir), [], 'nothing is left in the download scratch folder');
});

test('a cancelled save writes nothing and the page hears it was cancelled', async () => {
  const dir = join(saveDir, 'cancelled');
  answerSaveDialog({ save: null });
  await openDiagnostics();
  await win.click('[data-testid="diagnostics-save"]');
  const outcome = await nextOutcome(1);
  assert.equal(outcome.outcome, 'cancelled');
  assert.match(outcome.fileName, /^quorvel-diagnostics-.*\.log$/);
  assert.equal(outcome.path, undefined);
  assert.deepEqual(filesIn(dir), []);
  assert.deepEqual(filesIn(scratchDir), []);
});

test('the diagnostics sheet names the data folder the log is really in', async () => {
  await openDiagnostics();
  const text = await app.session.execute(
    'return document.querySelector(\'[data-testid="diagnostics-sheet"]\').textContent',
  );
  assert.match(text, /quorvel-diagnostics\.log in the app’s data folder \(~\/\.local\/share\/app\.quorvel\.desktop\)/);
});

// Links with `download` to a blob address (the account export) and to a data address, one
// replacing a file that is already there.
test('blob and data downloads go through the same save path', async () => {
  const dir = join(saveDir, 'exports');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'notes.txt'), 'old content');
  const cases = [
    {
      answers: { saveInFolder: dir },
      href: `URL.createObjectURL(new Blob([JSON.stringify({ user: { id: 'u1' } }, null, 2)], { type: 'application/json' }))`,
      download: 'quorvel-account-export.json',
      path: join(dir, 'quorvel-account-export.json'),
      content: '{\n  "user": {\n    "id": "u1"\n  }\n}',
    },
    {
      answers: { save: join(dir, 'notes.txt') },
      href: `'data:text/plain;charset=utf-8,' + encodeURIComponent('new content ✓')`,
      download: 'suggested.txt',
      path: join(dir, 'notes.txt'),
      content: 'new content ✓',
    },
  ];
  for (const [index, c] of cases.entries()) {
    answerSaveDialog(c.answers);
    await app.session.execute(
      `const a = document.createElement('a');
       a.href = ${c.href};
       a.download = arguments[0];
       document.body.appendChild(a);
       a.click();
       a.remove();`,
      [c.download],
    );
    const outcome = await nextOutcome(index + 1);
    assert.deepEqual({ outcome: outcome.outcome, path: outcome.path }, { outcome: 'saved', path: c.path });
    assert.equal(readFileSync(c.path, 'utf8'), c.content);
  }
  assert.deepEqual(filesIn(dir).sort(), ['notes.txt', 'quorvel-account-export.json']);
});

test('the page carries the window title, without decoration', async () => {
  assert.equal(await app.session.command('GET', '/title'), APP_TITLE);
});

// Every control of the topmost layer can be brought into view by scrolling what a user can
// scroll, and is then the element under the pointer at its centre. Returns the ones that cannot.
const UNREACHABLE_CONTROLS = `
  const layer = document.querySelector(arguments[0]);
  if (!layer) return ['no ' + arguments[0]];
  const controls = layer.querySelectorAll(
    'button, a[href], input, select, textarea, [role="button"], [tabindex]:not([tabindex="-1"])');
  // A script may scroll a box whose overflow is hidden; a user cannot.
  const userScrollable = (box) => box === document.scrollingElement ||
    ['auto', 'scroll'].includes(getComputedStyle(box).overflowY) ||
    ['auto', 'scroll'].includes(getComputedStyle(box).overflowX);
  const bad = [];
  for (const el of controls) {
    if (el.getClientRects().length === 0 || getComputedStyle(el).visibility === 'hidden') continue;
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    for (let box = el.parentElement; box; box = box.parentElement) {
      if ((box.scrollTop !== 0 || box.scrollLeft !== 0) && !userScrollable(box)) {
        box.scrollTop = 0;
        box.scrollLeft = 0;
      }
    }
    const r = el.getBoundingClientRect();
    const left = Math.max(r.left, 0), right = Math.min(r.right, innerWidth);
    const top = Math.max(r.top, 0), bottom = Math.min(r.bottom, innerHeight);
    const hit = right > left && bottom > top
      ? document.elementFromPoint((left + right) / 2, (top + bottom) / 2) : null;
    // A disabled control takes no pointer events: the point then hits what holds it, which is
    // fine as long as nothing else lies on top.
    const passThrough = getComputedStyle(el).pointerEvents === 'none';
    if (!hit || !(hit === el || el.contains(hit) || (passThrough && hit.contains(el)))) {
      bad.push((el.getAttribute('data-testid') || el.getAttribute('aria-label') || el.textContent.trim() || el.tagName)
        + ' at ' + Math.round(r.left) + ',' + Math.round(r.top) + ' in ' + innerWidth + 'x' + innerHeight);
    }
  }
  return bad;`;

async function unreachable(layerSelector) {
  await win.settle();
  return app.session.execute(UNREACHABLE_CONTROLS, [layerSelector]);
}

async function waitForViewport(width, height) {
  await app.session.waitFor(`return innerWidth === ${width} && innerHeight === ${height}`);
}

for (const [label, width, height] of [
  ['minimum', MIN_WIDTH, MIN_HEIGHT],
  ['narrow', 760, 820],
  ['wide but short', 1120, MIN_HEIGHT],
]) {
  test(`every frame control is reachable at the ${label} size (${width}x${height})`, async () => {
    await setWindowSize(width, height);
    await waitForViewport(width, height);
    const narrow = width < 768;
    assert.deepEqual(await unreachable('[data-testid="app-shell-root"]'), [], 'frame');
    if (narrow) {
      await win.click('[data-testid="open-menu"]');
      await app.session.waitFor('return !!document.querySelector(\'[data-testid="menu-sheet"] [data-testid="open-settings"]\')');
      assert.deepEqual(await unreachable('[data-testid="menu-sheet"]'), [], 'menu');
    }
    await win.openSettings();
    assert.deepEqual(await unreachable('[data-testid="settings-sheet"]'), [], 'settings');
    await win.openDiagnosticsFromSettings();
    await app.session.waitFor('return !!document.querySelector(\'[data-testid="diagnostics-save"]\')');
    assert.deepEqual(await unreachable('[data-testid="diagnostics-sheet"]'), [], 'diagnostics');
  });
}

test('the window cannot be made smaller than the minimum size', async () => {
  await setWindowSize(600, 400);
  await app.session.waitFor(`return innerWidth === ${MIN_WIDTH} && innerHeight === ${MIN_HEIGHT}`);
});
