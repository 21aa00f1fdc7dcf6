// The packages as a user installs them, in the real window against the development gateway:
// the Debian package installed by dpkg (into a throwaway root: the program is relocatable and
// reads its seed from <prefix>/lib/quorvel, so the machine's own dpkg database and /usr are left
// alone) and the tarball unpacked and started as the README tells. Each installed program
// registers, signs out and in again, sends a message and gets a reply whose every check passed,
// signed with the seed its package carries; the settings and the diagnostics sheet say that the
// secrets are in files (no keyring in the test's session). An install that lost its seed cannot
// send, and says why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, renameSync, rmSync, unlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeHome, startDrivenApp } from '../e2e/harness.mjs';
import { AccountPage } from '../e2e/accountPage.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const packages = process.env.QUORVEL_PACKAGES_DIR;
const seedFile = process.env.QUORVEL_PACKAGE_SEED_FILE;
const SEED = 'kiv-envelope-signing-seed.hex';
const PASSWORD = 'a long enough password';
const REPLY_START = 'This is the local development engine of Quorvel';
const TRANSCRIPT_COMPLETE =
  'Transcript: complete — a header the engine signed for this request, then every frame in order to the last';

let gateway;
let stateDir;
const gatewayLog = [];
const homes = [];

function packageFile(suffix) {
  const names = readdirSync(packages).filter((name) => name.endsWith(suffix));
  assert.equal(names.length, 1, `one ${suffix} in ${packages}: ${names}`);
  return join(packages, names[0]);
}

function run(command, args, options = {}) {
  return execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

// The development gateway as the README starts it, with the seed the packages were built with;
// its engine refuses a request not signed with that seed.
async function startGateway() {
  stateDir = mkdtempSync(join(tmpdir(), 'quorvel-e2e-packages-'));
  const child = spawn(
    process.execPath,
    [join(source, 'tools/devserver/main.js'), '--port', '0', '--no-local-models', '--state-dir', stateDir,
      '--envelope-seed-file', seedFile],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d.toString();
    const lines = stderr.split('\n');
    stderr = lines.pop();
    gatewayLog.push(...lines);
  });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d.toString();
      const found = /listening on (\S+)/.exec(out);
      if (found) resolve(found[1]);
    });
    child.on('exit', (code) => reject(new Error(`the gateway ended with ${code}: ${gatewayLog.join('\n')}`)));
  });
  return { url, stop: () => child.kill('SIGTERM') };
}

// A private home with no session bus, so no keyring answers and secrets go to files.
function privateHome() {
  const home = makeHome();
  homes.push(home);
  home.env.DBUS_SESSION_BUS_ADDRESS = '';
  return home;
}

class InstalledApp extends AccountPage {
  static async start(executable, home) {
    const app = await startDrivenApp({ executable, env: { ...home.env, QUORVEL_API_BASE: gateway.url } });
    const page = new InstalledApp(app.session);
    page.app = app;
    return page;
  }

  stop() {
    return this.app.stop();
  }

  async send(text) {
    await this.open('/');
    await this.waitFor('[data-testid="composer-input"]:not([disabled])');
    await this.fill('[data-testid="composer-input"]', text);
    await this.click('[data-testid="composer-send"]');
    await this.session.waitFor(
      `return !document.querySelector('[data-testid="composer-stop"]') &&
         !document.querySelector('[data-testid="chat-message"][data-streaming="true"]') &&
         document.querySelectorAll('[data-testid="chat-message"]').length > 0;`,
      90000,
    );
  }

  messages() {
    return this.session.execute(
      `return [...document.querySelectorAll('[data-testid="chat-message"]')].map((el) => ({
         id: el.dataset.messageId, role: el.dataset.role,
         text: el.querySelector('[data-testid="chat-message-body"]')?.textContent ?? '' }));`,
    );
  }

  // What the reply's menu says was verified for it.
  async replyTrust(id) {
    const actions = `[data-message-id="${id}"] [data-testid="more-actions"]`;
    await this.waitFor(actions);
    await this.session.execute('document.querySelector(arguments[0]).click();', [actions]);
    await this.session.waitFor(
      `const menu = document.querySelector('[role="menu"]');
       return !!menu?.querySelector('[data-testid="reply-trust"]') && getComputedStyle(menu).visibility === 'visible';`,
      10000,
    );
    const seen = await this.session.execute(
      `const details = document.querySelector('[role="menu"] [data-testid="reply-trust"]');
       const seen = { route: details.dataset.route, lines: [...details.querySelectorAll('li')].map((li) => li.textContent) };
       document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
       return seen;`,
    );
    await this.session.waitFor(`return !document.querySelector('[role="menu"]');`, 10000);
    return seen;
  }

  // Registers, signs out, signs in with the password, sends and checks the verified reply.
  async journey(username) {
    await this.registerAndVerify({ username, email: `${username}@example.com`, password: PASSWORD, gatewayLog });
    await this.click('[data-testid="footer-sign-out"]');
    await this.signedOut();
    await this.signInWithPassword(username, PASSWORD);
    await this.signedIn();

    const question = `Hello from the installed ${username}`;
    await this.send(question);
    const shown = await this.messages();
    assert.deepEqual(shown.map((m) => m.role), ['user', 'assistant'], JSON.stringify(shown));
    assert.equal(shown[0].text, question);
    assert.ok(shown[1].text.startsWith(REPLY_START), shown[1].text);
    const trust = await this.replyTrust(shown[1].id);
    assert.equal(trust.route, 'confidential', JSON.stringify(trust));
    assert.equal(trust.lines[1], 'Evidence: development evidence, not hardware-attested');
    assert.match(trust.lines[2], /^Engine verified at \S/);
    assert.equal(trust.lines[3], TRANSCRIPT_COMPLETE);
  }

  // Settings → About and the diagnostics sheet say where the secrets are, from the screen the
  // user is on.
  async secretStorageLines() {
    const line = (testId) =>
      this.session.execute(
        `const line = document.querySelector('[data-testid="${testId}"]');
         return { storage: line.dataset.storage, text: line.textContent };`,
      );
    await this.click('[data-testid="open-settings"]');
    await this.click('[data-testid="settings-sections"] [data-section="general"]');
    await this.click('[data-testid="settings-general-tabs"] [data-tab="about"]');
    await this.waitFor('[data-testid="about-secret-storage"]');
    const about = await line('about-secret-storage');
    await this.click('[data-testid="settings-sections"] [data-section="advanced"]');
    await this.click('[data-testid="open-diagnostics"]');
    await this.waitFor('[data-testid="diagnostics-secret-storage"]');
    return { about, diagnostics: await line('diagnostics-secret-storage') };
  }
}

function assertSecretsInFiles({ about, diagnostics }) {
  const words = 'sign-in tokens and other secrets are stored in files readable only by you';
  for (const line of [about, diagnostics]) {
    assert.equal(line.storage, 'files');
    assert.ok(line.text.includes(words), line.text);
  }
}

before(async () => {
  for (const [name, value] of Object.entries({ source, packages, seedFile })) assert.ok(value, `${name} is not set`);
  gateway = await startGateway();
});

after(() => {
  gateway?.stop();
  for (const home of homes) home.remove();
  if (stateDir) rmSync(stateDir, { recursive: true, force: true });
});

test('the Debian package, installed by dpkg, registers, signs in and gets a verified reply', async () => {
  const home = privateHome();
  const root = join(home.root, 'root');
  mkdirSync(join(root, 'var/lib/dpkg/info'), { recursive: true });
  mkdirSync(join(root, 'var/lib/dpkg/updates'));
  run('touch', [join(root, 'var/lib/dpkg/status')]);
  // The package's dependencies are this machine's (checked below by running it), not the root's.
  run('dpkg', [`--root=${root}`, '--force-depends', '--force-not-root', '--install', packageFile('.deb')]);
  assert.match(run('dpkg', [`--root=${root}`, '--status', 'quorvel']), /Status: install ok installed/);
  assert.ok(existsSync(join(root, 'usr/lib/quorvel', SEED)), 'the package installs its seed');

  const page = await InstalledApp.start(join(root, 'usr/bin/quorvel'), home);
  try {
    await page.journey('pkg_deb');
    assertSecretsInFiles(await page.secretStorageLines());
  } finally {
    await page.stop();
  }
  run('dpkg', [`--root=${root}`, '--force-not-root', '--remove', 'quorvel']);
  assert.ok(!existsSync(join(root, 'usr/bin/quorvel')), 'dpkg -r removes the program');
});

test('the tarball, unpacked into ~/.local/opt, registers, signs in and gets a verified reply; without its seed it cannot send', async () => {
  const home = privateHome();
  // As the README says: unpack into ~/.local/opt, rename the folder, start bin/quorvel.
  const opt = join(home.env.HOME, '.local/opt');
  mkdirSync(opt, { recursive: true });
  run('tar', ['-xzf', packageFile('.tar.gz'), '-C', opt]);
  const [top] = readdirSync(opt);
  assert.match(top, /^quorvel-.*-linux-x86_64$/);
  renameSync(join(opt, top), join(opt, 'quorvel'));
  const executable = join(opt, 'quorvel/bin/quorvel');
  const seed = join(opt, 'quorvel/lib/quorvel', SEED);
  assert.ok(existsSync(seed), 'the tarball carries its seed');

  let page = await InstalledApp.start(executable, home);
  try {
    await page.journey('pkg_tarball');
    assertSecretsInFiles(await page.secretStorageLines());
  } finally {
    await page.stop();
  }

  // The same install without its seed: still signed in, but a message cannot be signed, and the
  // window says so (the checkout's development seed is not borrowed by an installed program).
  unlinkSync(seed);
  page = await InstalledApp.start(executable, home);
  try {
    await page.open('/');
    await page.signedIn();
    await page.send('Is anyone there without a seed?');
    const said = await page.session.waitFor(
      `return document.body.innerText.split('\\n').find((line) => line.includes('envelope signing seed not configured'));`,
      30000,
    );
    assert.match(said, /Chat request failed: envelope signing seed not configured/);
    const shown = await page.messages();
    assert.ok(!shown.some((m) => m.role === 'assistant' && m.text.startsWith(REPLY_START)), JSON.stringify(shown));
  } finally {
    await page.stop();
  }
});
