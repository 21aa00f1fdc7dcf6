// The first-run introduction in the real window against the local development gateway: a
// newcomer signs in from the introduction, whose engine check then runs the confidential send's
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

test('a newcomer signs in from the introduction and its engine check verifies the engine', { skip: !ready }, async () => {
  const page = new AccountPage(app.session);
  await page.open('/');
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
