// The web process's memory as a chat grows, in the real window (build/quorvel --automation
// under Xvfb and WebKitWebDriver) against the development gateway: a signed-in user sends
// messages into one chat, each answered by the development engine, and the resident memory of
// the window's WebKitWebProcess is read after 10 sends and after 200 (each reading after the
// page has been quiet for a moment). The goal: after 200 within 1.5 times after 10.
//   node bench/web_memory_sends.mjs <build-dir> [sends]  -> last line: JSON (MiB)
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const build = resolve(process.argv[2] ?? 'build');
const sends = Number(process.argv[3] ?? 200);
const source = resolve(fileURLToPath(new URL('..', import.meta.url)));
process.env.QUORVEL_BINARY ??= join(build, 'quorvel');
const { startAppOnGateway, makeHome, startSignedInDevServer, devServerUser } = await import('../tests/e2e/harness.mjs');
const { AccountPage } = await import('../tests/e2e/accountPage.mjs');

const GOAL_RATIO = 1.5;
const FIRST = 10;

/** Whether `pid` or a process it was started by runs with `home` as its HOME. */
function startedFor(pid, home) {
  for (let p = pid, depth = 0; p > 1 && depth < 4; depth++) {
    if (readFileSync(`/proc/${p}/environ`, 'utf8').split('\0').includes(`HOME=${home.root}`)) return true;
    p = Number(/PPid:\s+(\d+)/.exec(readFileSync(`/proc/${p}/status`, 'utf8'))[1]);
  }
  return false;
}

/** Resident memory (MiB) of the web processes started for `home` (found by its HOME). */
function webProcessMiB(home) {
  let kib = 0;
  let found = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      // The kernel keeps the first 15 bytes of a process's name.
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      if (!startedFor(pid, home)) continue;
      kib += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
      found += 1;
    } catch {
      // a process that went away meanwhile
    }
  }
  if (found === 0) throw new Error('no web process of the window found');
  return kib / 1024;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const { server } = await startSignedInDevServer(source);
const home = makeHome();
let app;
try {
  app = await startAppOnGateway(home, server);
  const page = new AccountPage(app.session);
  await page.signInWithPassword(devServerUser.username, devServerUser.password);
  await page.signedIn();
  await page.open('/');
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');

  const send = async (i) => {
    await page.fill('[data-testid="composer-input"]', `Question ${i}: what does step ${i} of the plan do?`);
    await page.click('[data-testid="composer-send"]');
    await app.session.waitFor(
      `return document.querySelectorAll('[data-testid="chat-message"][data-role="user"]').length > 0 &&
         !document.querySelector('[data-testid="composer-stop"]') &&
         !document.querySelector('[data-testid="chat-message"][data-streaming="true"]');`,
      120000,
    );
  };
  const settled = async () => {
    await sleep(3000);
    return webProcessMiB(home);
  };

  let i = 0;
  for (; i < FIRST; i++) await send(i);
  const afterFirst = await settled();
  console.error(`web process after ${FIRST} sends: ${afterFirst.toFixed(0)} MiB`);
  const started = performance.now();
  for (; i < sends; i++) await send(i);
  const afterAll = await settled();
  const stored = await app.session.execute(
    'return document.querySelectorAll(\'[data-testid="chat-message"]\').length',
  );
  const ratio = afterAll / afterFirst;
  console.error(
    `web process after ${FIRST} sends ${afterFirst.toFixed(0)} MiB, after ${sends} sends ${afterAll.toFixed(0)} MiB ` +
      `(${ratio.toFixed(2)}x, goal <= ${GOAL_RATIO}x); ${stored} messages drawn at the end; ` +
      `${((performance.now() - started) / (sends - FIRST)).toFixed(0)} ms per send`,
  );
  console.log(JSON.stringify({ sends, first: FIRST, first_mib: afterFirst, last_mib: afterAll, ratio, goal_ratio: GOAL_RATIO }));
} finally {
  await app?.stop();
  home.remove();
  await server.close();
}
