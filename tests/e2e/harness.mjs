// Real-window test harness: starts Xvfb, runs build/quorvel under it, and drives it with
// WebKitWebDriver over the W3C WebDriver HTTP protocol (no npm packages needed).
import { spawn } from 'node:child_process';
import { createPrivateKey, createPublicKey } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync, copyFileSync, writeFileSync, mkdirSync, chmodSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export const binary = process.env.QUORVEL_BINARY;
if (!binary) throw new Error('QUORVEL_BINARY is not set');

// The development gateways this test file started through the harness: each test starts with
// none of their faults armed (a fault a test armed and did not use would otherwise hit the next
// test), and a wait that times out shows what their engine saw.
const gateways = new Set();

export async function clearDevServerFaults(server) {
  const res = await fetch(`${server.url}/__devserver/faults`, { method: 'DELETE' });
  if (res.status !== 200) throw new Error(`faults not cleared: ${res.status}`);
}

if (process.env.NODE_TEST_CONTEXT) {
  const { beforeEach } = await import('node:test');
  beforeEach(async () => {
    for (const server of gateways) await clearDevServerFaults(server).catch(() => undefined);
  });
}

// Resolves `promise`, or `fallback` after `ms` (a page whose script thread is busy never
// answers the driver).
function within(promise, ms, fallback) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((resolve) => { timer = setTimeout(() => resolve(fallback), ms); }),
  ]);
}

// What the gateways saw last: armed faults and the engine's last requests.
async function describeGateways() {
  const lines = [];
  for (const server of gateways) {
    try {
      const [faults, log] = await Promise.all(
        ['/__devserver/faults', '/__devserver/engine-log'].map((path) =>
          within(fetch(`${server.url}${path}`).then((r) => r.json()), 5000, null)),
      );
      lines.push(`gateway ${server.url}: armed faults ${JSON.stringify(faults?.armed ?? 'unknown')}`);
      for (const e of (log?.entries ?? []).slice(-5)) {
        lines.push(`  engine ${new Date(e.at).toISOString()} ${e.model} ${e.conversationId ?? ''}: ${JSON.stringify(String(e.lastUserText ?? '').trimEnd().slice(-80))}`);
      }
    } catch (error) {
      lines.push(`gateway ${server.url}: ${error.message}`);
    }
  }
  return lines;
}

const children = new Set();
process.on('exit', () => {
  for (const c of children) {
    try { c.kill('SIGKILL'); } catch { /* already gone */ }
  }
});

function track(child) {
  children.add(child);
  child.on('exit', () => children.delete(child));
  return child;
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Starts a private X server; resolves with its DISPLAY value and a stop function.
export async function startXvfb() {
  const xvfb = track(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  }));
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) resolve(':' + text.trim());
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, stop: () => xvfb.kill('SIGTERM') };
}

// A private home: XDG folders in a temporary directory, so tests never touch the user's data.
// Removing it retries: a web process that is still exiting can write its shader cache meanwhile.
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'quorvel-e2e-'));
  const env = {
    HOME: root,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_STATE_HOME: join(root, 'state'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  // GTK without animations: the web view reports it to the page as a wish for reduced motion,
  // so spinners and pulses stop and the web process under Xvfb does not redraw without end.
  mkdirSync(join(env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
  writeFileSync(join(env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
  // A web process that is still going away may write into the home for a moment longer; what it
  // leaves in the temporary folder does not matter to the test, so a failed removal only warns.
  const remove = () => {
    try {
      rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    } catch (error) {
      console.warn(`could not remove ${root}: ${error.message}`);
    }
  };
  return { root, env, remove };
}

// A copy of the executable in its own folder, so a test can put resource files beside it.
export function installCopy(home, files = {}) {
  const dir = join(home.root, 'app');
  mkdirSync(dir, { recursive: true });
  const target = join(dir, 'quorvel');
  copyFileSync(binary, target);
  chmodSync(target, 0o755);
  for (const [name, content] of Object.entries(files)) writeFileSync(join(dir, name), content);
  return target;
}

// Runs the app; resolves the `exited` promise with { code, signal, stderr }.
export function launchApp(executable, { display, env, args = [] }) {
  const child = track(spawn(executable, args, {
    env: { ...process.env, ...env, DISPLAY: display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  }));
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d.toString(); });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  return { child, exited, stderr: () => stderr };
}

export class WebDriverSession {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async command(method, path, body) {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${json.value.error}: ${json.value.message}`);
    return json.value;
  }

  // Runs `script` (the body of an async function with `done` as its last argument).
  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script, args });
  }

  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Calls a host command through the page bridge; resolves { ok, value } or { ok: false, error }.
  invoke(command, args) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__QUORVEL_SHELL__.invoke(arguments[0], arguments[1])
         .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
      [command, args ?? {}],
    );
  }

  // The host's streamed POST from the page: resolves { ok, value, events } or
  // { ok: false, error, events }, `events` being what its channel delivered, in order.
  postStream({ url, headers = {}, body, requestId }) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       const events = [];
       const channel = window.__QUORVEL_SHELL__.createChannel((m) => events.push(m));
       window.__QUORVEL_SHELL__
         .invoke('kiv_client_http_post_stream', {
           req: { url: arguments[0], headers: arguments[1], body: arguments[2] },
           requestId: arguments[3],
           onEvent: channel,
         })
         .then((value) => done({ ok: true, value, events }), (error) => done({ ok: false, error: String(error), events }));`,
      [url, headers, body, requestId],
    );
  }

  async waitFor(script, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      let value = null;
      try {
        value = await this.execute(script);
      } catch (error) {
        // A poll that lands while the page moves to another document is asked again.
        if (!String(error.message).startsWith('no such frame')) throw error;
      }
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${script}\n${await this.describe()}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  // What the page was doing, for a wait that timed out: its address, what it shows, its last
  // host calls, and what the gateways' engine saw. A page that does not answer within 5 s is
  // said to be busy (a script loop holds its thread).
  async describe() {
    const page = await within(
      this.execute(
        `const shell = window.__QUORVEL_SHELL__;
         const shown = [...new Set([...document.querySelectorAll('[data-testid]')].map((e) => e.dataset.testid))];
         return {
           url: location.href, readyState: document.readyState, visibility: document.visibilityState,
           now: Math.round(performance.now()),
           running: document.getAnimations().filter((a) => a.playState === 'running').length,
           shown: shown.slice(0, 100),
           text: document.body ? document.body.innerText.replace(/\\s+/g, ' ').slice(0, 1500) : '',
           calls: shell && shell.recentCalls ? shell.recentCalls().slice(-25) : [],
         };`,
      ).catch((error) => ({ error: error.message })),
      5000,
      null,
    );
    const lines = ['--- what the page was doing ---'];
    if (!page) lines.push('the page did not answer within 5 s: its script thread is busy');
    else if (page.error) lines.push(`the page could not be asked: ${page.error}`);
    else {
      lines.push(`${page.url} (${page.readyState}, ${page.visibility}); ${page.running} animations running`);
      lines.push(`shown: ${page.shown.join(' ')}`);
      lines.push(`text: ${page.text}`);
      lines.push(`last host calls (page clock ${page.now} ms):`);
      for (const c of page.calls) {
        lines.push(`  #${c.id} ${c.cmd} at ${c.at} ms: ${c.ms === null ? 'still waiting' : `${c.ok ? 'ok' : 'failed'} after ${c.ms} ms`}`);
      }
    }
    lines.push(...(await describeGateways()));
    return lines.join('\n');
  }

  // Waits for a script dialog (window.confirm, alert, prompt) and resolves its text. While one is
  // open the page runs no script for the driver, so this polls the dialog, not the page.
  async waitForPrompt(timeoutMs = 60000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      try {
        return await this.command('GET', '/alert/text');
      } catch (error) {
        if (!String(error.message).startsWith('no such alert')) throw error;
      }
      if (Date.now() > deadline) throw new Error('timed out waiting for a script dialog');
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  // Answers the open script dialog: OK when `accept`, else Cancel.
  answerPrompt(accept) {
    return this.command('POST', accept ? '/alert/accept' : '/alert/dismiss', {});
  }

  async close() {
    await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' });
  }
}

// Starts the app and a WebKitWebDriver that drives it. The driver launches the executable
// itself with --automation and the environment it was given.
// Opens a driven window of `executable` on the WebKitWebDriver listening at `base`.
export async function openWebDriverSession(base, executable, args = []) {
  const res = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: executable, args: ['--automation', ...args] },
        },
      },
    }),
  });
  const json = await res.json();
  if (!json.value || !json.value.sessionId) throw new Error(`no session: ${JSON.stringify(json)}`);
  return new WebDriverSession(base, json.value.sessionId);
}

export async function startDrivenApp({ executable = binary, env = {}, args = [] } = {}) {
  const xvfb = await startXvfb();
  const port = await freePort();
  const driver = track(spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env, DISPLAY: xvfb.display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'ignore', 'ignore'],
  }));
  const base = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 20000;
  for (;;) {
    try {
      const res = await fetch(`${base}/status`);
      if (res.ok) break;
    } catch { /* not listening yet */ }
    if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
    await new Promise((r) => setTimeout(r, 100));
  }
  const session = await openWebDriverSession(base, executable, args);
  await session.waitFor('return !!window.__QUORVEL_SHELL__ && document.readyState === "complete"');
  return {
    session,
    display: xvfb.display,
    async stop() {
      try { await session.close(); } catch { /* app already gone */ }
      driver.kill('SIGTERM');
      xvfb.stop();
    },
  };
}

// The base64url Ed25519 public key of a 32-byte seed given in hex (the envelope-signing seed
// a test installs next to the executable), for peers that check the host's signatures.
export function ed25519PublicKeyOfSeed(hex) {
  const pkcs8 = Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), Buffer.from(hex, 'hex')]);
  const spki = createPublicKey(createPrivateKey({ key: pkcs8, format: 'der', type: 'pkcs8' })).export({
    format: 'der',
    type: 'spki',
  });
  return spki.subarray(spki.length - 32).toString('base64url');
}

// The local development gateway (tools/devserver) for tests in this checkout: present with its
// packages (and, for tests that bundle page code, the page's esbuild)?
export function devServerAvailable(sourceDir, { bundlesPage = true } = {}) {
  return (
    existsSync(join(sourceDir, 'tools/node_modules/@noble/post-quantum')) &&
    existsSync(join(sourceDir, 'tools/devserver/lib/server.js')) &&
    (!bundlesPage || existsSync(join(sourceDir, 'web/node_modules/esbuild')))
  );
}

// The page's small real test files (web/src/testing/documentFixtures.ts: text PDFs, PNG
// pictures…), bundled for Node into `dir` and imported.
export async function loadPageFixtures(sourceDir, dir) {
  const web = join(sourceDir, 'web');
  const { build } = await import(pathToFileURL(join(web, 'node_modules/esbuild/lib/main.js')).href);
  const bundle = join(dir, 'fixtures.mjs');
  await build({
    entryPoints: [join(web, 'src/testing/documentFixtures.ts')],
    bundle: true,
    outfile: bundle,
    format: 'esm',
    platform: 'node',
    logLevel: 'silent',
  });
  return import(pathToFileURL(bundle).href);
}

// The envelope-signing seed a test installs beside its copy of the executable
// (`installCopy(home, envelopeSeedFiles)`), and the user the gateway below signs in.
export const envelopeSeedHex = '9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60';
export const envelopeSeedFiles = { 'kiv-envelope-signing-seed.hex': `${envelopeSeedHex}\n` };
export const devServerUser = { username: 'ada', password: 'correct horse battery' };

// The application in its own copy beside the envelope-signing seed, in `home`, talking to the
// development gateway `server`; `env` adds to (or overrides) the home's environment.
export function startAppOnGateway(home, server, env = {}) {
  return startDrivenApp({
    executable: installCopy(home, envelopeSeedFiles),
    env: { ...home.env, QUORVEL_API_BASE: server.url, ...env },
  });
}

// Starts the development gateway of this checkout with `options`; the harness clears its faults
// before every test and shows its engine log when a wait times out.
export async function startDevServerFor(sourceDir, options = {}) {
  const { startDevServer } = await import(pathToFileURL(join(sourceDir, 'tools/devserver/lib/server.js')).href);
  const server = await startDevServer(options);
  gateways.add(server);
  const close = server.close.bind(server);
  server.close = (...args) => {
    gateways.delete(server);
    return close(...args);
  };
  return server;
}

// Waits until the development engine has opened a chat request whose last user message ends
// with `text` (so a fault armed for it has been taken).
export async function waitForEngineRequest(server, text, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const res = await fetch(`${server.url}/__devserver/engine-log`);
    if ((await res.json()).entries.some((e) => String(e.lastUserText ?? '').trimEnd().endsWith(text))) return;
    if (Date.now() > deadline) throw new Error(`the engine never had the request "${text}"\n${(await describeGateways()).join('\n')}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Starts the development gateway with `devServerUser`, its engine accepting requests signed with
// `envelopeSeedHex`, and signs the user in; `options` go to the gateway as they are.
// Resolves { server, token, engineId }.
export async function startSignedInDevServer(sourceDir, options = {}) {
  const server = await startDevServerFor(sourceDir, {
    users: [devServerUser],
    clientPublicKey: new Uint8Array(Buffer.from(ed25519PublicKeyOfSeed(envelopeSeedHex), 'base64url')),
    ...options,
  });
  const login = await fetch(`${server.url}/api/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ identifier: devServerUser.username, password: devServerUser.password }),
  });
  if (login.status !== 200) {
    await server.close();
    throw new Error(`the development gateway refused the sign-in: ${login.status}`);
  }
  return { server, token: (await login.json()).accessToken, engineId: server.ctx.keys.engineId };
}

// The chat request the development engine opened last, leaving out the page's task calls
// (titles, follow-ups, filing): its model, whole last user message and picture count.
export async function lastEngineChatRequest(server) {
  const res = await fetch(`${server.url}/__devserver/engine-log`);
  return (await res.json()).entries.filter((e) => !(e.conversationId ?? '').startsWith('task-')).at(-1);
}

// Arms one of the development gateway's fault switches for the next `count` requests under `path`.
export async function armDevServerFault(server, fault, path, count = 1) {
  const res = await fetch(`${server.url}/__devserver/faults`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ fault, path, count }),
  });
  if (res.status !== 200) throw new Error(`fault ${fault} not armed: ${res.status} ${await res.text()}`);
}

// The application page in a driven window, as a user works it.
export class AppWindow {
  constructor(session) {
    this.session = session;
  }

  async open(pathAndQuery = '/') {
    await this.session.command('POST', '/url', { url: `quorvel://localhost${pathAndQuery}` });
    await this.session.waitFor('return !!document.querySelector(\'[data-testid="app-shell-root"]\')');
    await this.finishIntro();
  }

  // Records the first-run introduction as finished, as its last step does, so it no longer covers
  // the frame.
  async finishIntro() {
    await this.session.execute(
      `localStorage.setItem('quorvel.userIntro.completed', '1');
       window.dispatchEvent(new Event('quorvel:user-intro-completed'));`,
    );
    await this.session.waitFor('return !document.querySelector(\'[data-testid="user-intro"]\')');
  }

  // Sheets and dialogs slide in and out: waits until nothing moves and closed layers are gone.
  async settle() {
    await this.session.waitFor(
      `return document.getAnimations().every((a) => a.playState !== 'running') &&
         ![...document.querySelectorAll('[data-state="closed"]')].some((e) => getComputedStyle(e).position === 'fixed')`,
    );
  }

  async click(selector) {
    await this.settle();
    const element = await this.session.command('POST', '/element', {
      using: 'css selector',
      value: selector,
    });
    const id = Object.values(element)[0];
    await this.session.command('POST', `/element/${id}/click`, {});
  }

  // Opens the settings on General → Preferences, where the language and theme are.
  async openSettings() {
    await this.finishIntro();
    await this.click('[data-testid="open-settings"]');
    await this.showSettingsSection('general');
    await this.click('[data-testid="settings-general-tabs"] [data-tab="preferences"]');
    await this.session.waitFor('return !!document.querySelector(\'[data-testid="settings-theme"]\')');
  }

  async showSettingsSection(id) {
    const selector = `[data-testid="settings-sections"] [data-section="${id}"]`;
    await this.session.waitFor(`return !!document.querySelector('${selector}')`);
    await this.click(selector);
    await this.session.waitFor(
      `return document.querySelector('[data-testid="settings-sheet"]')?.dataset.section === '${id}'`,
    );
  }

  async openDiagnosticsFromSettings() {
    await this.showSettingsSection('advanced');
    await this.click('[data-testid="open-diagnostics"]');
  }

  // Picks an option of the theme select as a user's choice would: value set, change fired.
  async chooseTheme(value) {
    await this.session.execute(
      `const select = document.querySelector('[data-testid="settings-theme"]');
       const setValue = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
       setValue.call(select, arguments[0]);
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
      [value],
    );
  }

  isDark() {
    return this.session.execute('return document.documentElement.classList.contains("dark")');
  }
}

// Bundles page code from web/src into one script for the window (the page's "@" alias, browser
// target): `contents` is the entry, e.g. an import that puts a probe on `window`.
export async function bundlePageScript(sourceDir, contents, esbuildOptions = {}) {
  const web = join(sourceDir, 'web');
  const { build } = await import(pathToFileURL(join(web, 'node_modules/esbuild/lib/main.js')).href);
  const out = await build({
    stdin: { contents, resolveDir: web, loader: 'ts' },
    bundle: true,
    write: false,
    format: 'iife',
    platform: 'browser',
    target: 'es2022',
    alias: { '@': join(web, 'src') },
    define: { 'import.meta.env': '{}' },
    logLevel: 'silent',
    ...esbuildOptions,
  });
  return out.outputFiles[0].text;
}
