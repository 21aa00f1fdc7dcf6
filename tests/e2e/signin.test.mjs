// Signing in, in the real window against the local development gateway: register, verify with
// the code the gateway logged, sign in, restart and still be signed in, enrol an authenticator
// and sign in with a generated code, then sign out with the gateway stopped and find no token
// left in the secret store.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startDrivenApp, makeHome, startDevServerFor } from './harness.mjs';
import { AccountPage } from './accountPage.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const toolsReady = existsSync(join(source, 'tools/node_modules/otpauth'));
const USERNAME = 'e2e_newcomer';
const PASSWORD = 'a long enough password';

let server;
let stateDir;
let home;
let app;
let OTPAuth;
const gatewayLog = [];

class Page extends AccountPage {
  signInWithPassword() {
    return super.signInWithPassword(USERNAME, PASSWORD);
  }
}

async function launch() {
  app = await startDrivenApp({ env: { ...home.env, QUORVEL_API_BASE: server.url } });
  return new Page(app.session);
}

function currentCode(uri) {
  return OTPAuth.URI.parse(uri).generate();
}

before(async () => {
  if (!toolsReady) return;
  OTPAuth = await import(pathToFileURL(join(source, 'tools/node_modules/otpauth/dist/otpauth.node.mjs')).href);
  stateDir = mkdtempSync(join(tmpdir(), 'quorvel-e2e-gateway-'));
  server = await startDevServerFor(source, { stateDir, log: (line) => gatewayLog.push(line) });
  home = makeHome();
});

after(async () => {
  if (app) await app.stop();
  if (server) await server.close().catch(() => undefined);
  home?.remove();
  if (stateDir) rmSync(stateDir, { recursive: true, force: true });
});

test('register, verify, sign in, restart, two-factor, sign out offline', { skip: !toolsReady }, async (t) => {
  let page = await launch();
  // The host hands the page the gateway base it was started with (QUORVEL_API_BASE).
  if ((await page.session.execute('return window.__QUORVEL_HOST_SETTINGS__ === undefined;')) === true) {
    t.skip('this host does not hand the gateway base to the page');
    return;
  }
  assert.equal(await page.session.execute('return window.__QUORVEL_HOST_SETTINGS__?.apiBase ?? null;'), server.url);

  await page.registerAndVerify({ username: USERNAME, email: 'newcomer@example.com', password: PASSWORD, gatewayLog });

  // Sign out while the gateway answers, then sign in with the password.
  await page.click('[data-testid="footer-sign-out"]');
  await page.signedOut();
  await page.signInWithPassword();
  await page.signedIn();
  assert.equal(await page.text('[data-testid="footer-username"]'), `@${USERNAME}`);

  // A new process still has the session.
  await app.stop();
  page = await launch();
  await page.signedIn();
  const stored = await page.session.invoke('auth_get_refresh_token', {});
  assert.equal(stored.ok, true);
  assert.ok(stored.value, 'the refresh token is kept across restarts');

  // Enrol an authenticator: password, QR code, a generated code, backup codes.
  await page.open('/account/security');
  await page.waitFor('[data-testid="totp-section"]');
  await page.fill('#enrollPassword', PASSWORD);
  await page.click('#totp-verify-password');
  await page.waitFor('[data-testid="totp-uri"]');
  await page.waitFor('[data-testid="totp-qr"]');
  const uri = await page.text('[data-testid="totp-uri"]');
  assert.match(uri, /^otpauth:\/\/totp\//);
  await page.fill('#confirmCode', currentCode(uri));
  await page.click('#totp-enable');
  await page.waitFor('[data-testid="backup-codes"]');
  await page.waitFor('[data-testid="mfa-state"][data-enabled="true"]');

  // Signing in now asks for the second factor; a generated code completes it.
  await page.open('/');
  await page.click('[data-testid="footer-sign-out"]');
  await page.signedOut();
  await page.signInWithPassword();
  await page.waitFor('#login-totp');
  await page.fill('#login-totp', currentCode(uri));
  await page.click('#login-submit');
  await page.signedIn();

  // With the gateway gone, signing out still leaves no token on this machine.
  await server.close();
  server = null;
  await page.click('[data-testid="footer-sign-out"]');
  await page.signedOut();
  assert.deepEqual(await page.session.invoke('auth_get_access_token', {}), { ok: true, value: null });
  assert.deepEqual(await page.session.invoke('auth_get_refresh_token', {}), { ok: true, value: null });
  const appData = join(home.env.XDG_DATA_HOME, 'app.quorvel.desktop');
  for (const name of ['auth_access_token', 'auth_refresh_token']) {
    assert.equal(existsSync(join(appData, name)), false, name);
  }
  // The file back end (no keyring in the test's session) keeps one file per secret.
  const secrets = join(appData, 'secrets');
  if (existsSync(secrets)) assert.deepEqual(readdirSync(secrets), [], 'no secret file is left');
});
