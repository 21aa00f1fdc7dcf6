// The window at rest after its start: processor time that the application's processes (the
// executable, its web and network processes) use in the seconds after the first screen and the
// deferred start-up work are done, with nothing being done. A fresh user's first screen shows the introduction. The bare
// window from the same shell backend is the reference. Work left running on a screen at rest
// (a fading scroll bar or a blurred backdrop composited again for every frame) shows here.
//   node bench/window_idle.mjs <build-dir> [rounds]   -> last line: JSON with medians (s)
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build');
const rounds = Number(process.argv[3] ?? 3);
// The page's deferred start-up work waits for idle, at most 3 s, and is done by then.
const SETTLE_MS = 4000;
const MEASURE_MS = 5000;
process.env.QUORVEL_BINARY ??= join(build, 'quorvel');
const { startXvfb, makeHome, freePort, openWebDriverSession } = await import('../tests/e2e/harness.mjs');
const { startWebDriver, sleep, appAndBareWindow } = await import('./webDriver.mjs');

const targets = appAndBareWindow(build);

function pidsOf(binary) {
  try {
    return execFileSync('pgrep', ['-f', '-x', `${binary}( .*)?`]).toString().trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

function descendants(pid) {
  const out = [pid];
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    const children = readFileSync(`/proc/${pid}/task/${tid}/children`, 'utf8').trim();
    for (const child of children ? children.split(' ') : []) out.push(...descendants(child));
  }
  return out;
}

/** Processor seconds (user + system) used so far by the processes. */
function cpuSeconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // the process ended
    }
  }
  return ticks / 100;
}

const xvfb = await startXvfb();
const home = makeHome();
const port = await freePort();
const env = { ...process.env, ...home.env, DISPLAY: xvfb.display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
let driver;

async function restOnce(target) {
  const session = await openWebDriverSession(driver.base, target.binary);
  try {
    const t0 = performance.now();
    while (!(await session.execute(`return !!document.querySelector(arguments[0])`, [target.ready]).catch(() => false))) {
      if (performance.now() - t0 > 60000) throw new Error(`${target.name}: no first screen`);
      await sleep(5);
    }
    await sleep(SETTLE_MS);
    const pids = pidsOf(target.binary).flatMap(descendants);
    const before = cpuSeconds(pids);
    await sleep(MEASURE_MS);
    return cpuSeconds(pids) - before;
  } finally {
    await session.close();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  driver = await startWebDriver(port, env);
  const used = { app: [], bare: [] };
  for (let r = 0; r < rounds; r++) {
    for (const t of r % 2 ? [...targets].reverse() : targets) used[t.name].push(await restOnce(t));
  }
  console.error(`app: ${used.app.map((s) => s.toFixed(2)).join(' ')} s; bare: ${used.bare.map((s) => s.toFixed(2)).join(' ')} s`);
  console.log(JSON.stringify({ app_s: median(used.app), bare_s: median(used.bare), seconds: MEASURE_MS / 1000, rounds }));
} finally {
  driver?.stop();
  xvfb.stop();
  home.remove();
}
