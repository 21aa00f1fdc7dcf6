// The first-run introduction in the real window against the local development gateway: its
// actions are in view on a laptop screen and at the smallest window, in both languages, and the
// development gateway's marker covers nothing, there or on the frame; a newcomer signs in from
// the introduction, whose engine check then runs the confidential send's
// trust step for real (gateway platform, engine); a refused engine shows its reason with the way
// to try again, and once the check passes the introduction is finished and the frame's badge
// shows the verified engine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { AccountPage } from './accountPage.mjs';
import {
  startAppOnGateway,
  makeHome,
  devServerAvailable,
  devServerUser,
  startSignedInDevServer,
  armDevServerFault,
} from './harness.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const ready = devServerAvailable(source, { bundlesPage: false });

let app;
let home;
let server;
let engineId;

before(async () => {
  if (!ready) return;
  ({ server, engineId } = await startSignedInDevServer(source));
  home = makeHome();
  app = await startAppOnGateway(home, server);
});

after(async () => {
  if (app) await app.stop();
  if (home) home.remove();
  if (server) await server.close();
});

const intro = (what) => `return document.querySelector('[data-testid="user-intro"]')${what};`;

async function showAt(width, height, path) {
  await app.session.command('POST', '/window/rect', { width, height });
  await app.session.waitFor(`return innerWidth === ${width} && innerHeight === ${height}`);
  await app.session.command('POST', '/url', { url: `quorvel://localhost${path}` });
}

// The introduction's actions that are not wholly in the window or whose every point is not the
// action's own (something drawn over it: a scrollbar, the marker, another layer).
const ACTIONS_NOT_IN_VIEW = `
  const bad = [];
  const actions = document.querySelectorAll('[data-testid="intro-actions"] button');
  if (actions.length < 2) return ['no actions: ' + actions.length];
  for (const el of actions) {
    const r = el.getBoundingClientRect();
    const name = el.textContent.trim() + ' at ' + [r.left, r.top, r.right, r.bottom].map(Math.round);
    if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) {
      bad.push(name + ' outside ' + innerWidth + 'x' + innerHeight);
      continue;
    }
    // Points a little inside each corner (the corners themselves are rounded off) and the centre.
    for (const [x, y] of [[r.left + 6, r.top + 6], [r.right - 6, r.top + 6], [r.left + 6, r.bottom - 6],
                          [r.right - 6, r.bottom - 6], [(r.left + r.right) / 2, (r.top + r.bottom) / 2]]) {
      const hit = document.elementFromPoint(x, y);
      if (!hit || !(hit === el || el.contains(hit))) {
        bad.push(name + ' covered at ' + Math.round(x) + ',' + Math.round(y) + ' by ' + (hit ? hit.tagName + '.' + hit.className : 'nothing'));
        break;
      }
    }
  }
  return bad;`;

// Elements of the page whose box overlaps the development-gateway marker's.
const UNDER_THE_MARKER = `
  const marker = document.querySelector('[data-testid="development-gateway-marker"]');
  if (!marker) return ['no marker'];
  const m = marker.getBoundingClientRect();
  const bad = [];
  for (const el of document.body.querySelectorAll('*')) {
    if (marker.contains(el) || el.getClientRects().length === 0) continue;
    // What shows of it: its box cut by every ancestor that clips its overflow.
    const b = el.getBoundingClientRect();
    const r = { left: b.left, top: b.top, right: b.right, bottom: b.bottom };
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const style = getComputedStyle(a);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const c = a.getBoundingClientRect();
      r.left = Math.max(r.left, c.left); r.top = Math.max(r.top, c.top);
      r.right = Math.min(r.right, c.right); r.bottom = Math.min(r.bottom, c.bottom);
    }
    if (r.right - r.left < 1 || r.bottom - r.top < 1) continue;
    const overlap = Math.min(r.right, m.right) - Math.max(r.left, m.left) > 0.5 &&
                    Math.min(r.bottom, m.bottom) - Math.max(r.top, m.top) > 0.5;
    if (overlap) bad.push((el.getAttribute('data-testid') || el.tagName) + ' ' + (el.textContent || '').trim().slice(0, 30));
  }
  return bad.slice(0, 10);`;

// The marker is what the window draws in its strip (nothing clips it away).
const MARKER_DRAWN = `
  const marker = document.querySelector('[data-testid="development-gateway-marker"]');
  const m = marker.getBoundingClientRect();
  const hit = document.elementFromPoint(m.left + m.width / 2, m.top + m.height / 2);
  return m.top >= 0 && m.height > 0 && !!hit && marker.contains(hit);`;

for (const [width, height] of [[1280, 800], [720, 520]]) {
  for (const locale of ['en', 'zh-CN']) {
    test(`the introduction's actions are in view at ${width}x${height} in ${locale}`, { skip: !ready }, async () => {
      await showAt(width, height, `/?lang=${locale}`);
      await app.session.waitFor(
        `return document.documentElement.lang === ${JSON.stringify(locale)} &&
                document.querySelector('[data-testid="user-intro"]')?.dataset.step === 'intro'`,
        60000,
      );
      assert.deepEqual(await app.session.execute(ACTIONS_NOT_IN_VIEW), []);
      assert.deepEqual(await app.session.execute(UNDER_THE_MARKER), [], 'under the marker (introduction)');
      const marker = await app.session.execute(
        'return document.querySelector(\'[data-testid="development-gateway-marker"]\').innerText');
      assert.match(marker, locale === 'en' ? /^Local development gateway/ : /^本地开发网关/);
    });
  }

  test(`the marker covers nothing of the frame at ${width}x${height}`, { skip: !ready }, async () => {
    await app.session.execute('localStorage.setItem("quorvel.userIntro.completed", "1")');
    try {
      await showAt(width, height, '/?lang=en');
      await app.session.waitFor(
        `return !!document.querySelector('[data-testid="app-shell-root"]') &&
                !document.querySelector('[data-testid="user-intro"]')`,
        60000,
      );
      assert.deepEqual(await app.session.execute(UNDER_THE_MARKER), []);
      assert.equal(await app.session.execute(MARKER_DRAWN), true, 'the marker is drawn, not clipped');
    } finally {
      await app.session.execute('localStorage.removeItem("quorvel.userIntro.completed")');
    }
  });
}

test('a newcomer signs in from the introduction and its engine check verifies the engine', { skip: !ready }, async () => {
  const page = new AccountPage(app.session);
  await showAt(1280, 800, '/?lang=en');
  await app.session.waitFor(intro('?.dataset.step === "intro"'), 60000);
  assert.match(await app.session.execute(intro('.innerText')), /How do you protect my privacy\?/);

  // The engine's first challenge answer echoes another nonce: the check stops with its reason.
  await armDevServerFault(server, 'challenge_nonce', `/v1/kiv/engines/${engineId}/challenge`);
  await page.click('[data-testid="intro-sign-in"]');
  await page.fill('#login-identifier', devServerUser.username);
  await page.fill('#login-password', devServerUser.password);
  await page.click('#login-submit');
  await page.waitFor('[data-testid="intro-bootstrap-error"]');
  assert.equal(await app.session.execute(intro('?.dataset.step')), 'bootstrap');
  const refused = await page.text('[data-testid="intro-bootstrap-error"] p');
  assert.match(refused, /^Engine attestation challenge failed/, refused);
  assert.equal(await app.session.execute('return localStorage.getItem("quorvel.userIntro.completed")'), null);

  // Trying again verifies the gateway and the engine, and the introduction is done.
  await page.click('[data-testid="intro-bootstrap-error"] button');
  await app.session.waitFor('return !document.querySelector(\'[data-testid="user-intro"]\')', 60000);
  assert.equal(await app.session.execute('return localStorage.getItem("quorvel.userIntro.completed")'), '1');
  await app.session.waitFor(
    'return document.querySelector(\'[data-testid="trust-status-bar"] [data-testid="trust-status-badge"]\')?.dataset.state === "verified"',
    60000,
  );
});
