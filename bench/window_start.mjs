// Window start-up to a responsive page: the application (build/quorvel) next to a bare window
// from the same shell backend (build/bench/quorvel_bare_window), in interleaved rounds under
// one Xvfb and one WebKitWebDriver. A start is timed from the session request (which launches
// the executable) until the first screen is in the document and two animation frames have
// been drawn after it, so the page has painted and answers input.
//   node bench/window_start.mjs <build-dir> [rounds]   -> last line: JSON with medians (ms)
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build');
const rounds = Number(process.argv[3] ?? 7);
process.env.QUORVEL_BINARY ??= join(build, 'quorvel');
const { startXvfb, makeHome, freePort, openWebDriverSession } = await import('../tests/e2e/harness.mjs');
const { startWebDriver, sleep, appAndBareWindow } = await import('./webDriver.mjs');

const targets = appAndBareWindow(build);

const xvfb = await startXvfb();
const home = makeHome();
const port = await freePort();
const env = { ...process.env, ...home.env, DISPLAY: xvfb.display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
let driver;
let base;

async function startOnce(target) {
  const t0 = performance.now();
  const session = await openWebDriverSession(base, target.binary);
  try {
    for (;;) {
      const found = await session
        .execute(`return !!document.querySelector(arguments[0])`, [target.ready])
        .catch(() => false);
      if (found) break;
      if (performance.now() - t0 > 60000) throw new Error(`${target.name}: no first screen`);
      await sleep(5);
    }
    await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`,
    );
    return performance.now() - t0;
  } finally {
    await session.close();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  driver = await startWebDriver(port, env);
  base = driver.base;
  await startOnce(targets[1]); // warms the file cache for both
  await startOnce(targets[0]);
  const times = { app: [], bare: [] };
  for (let r = 0; r < rounds; r++) {
    for (const t of r % 2 ? [...targets].reverse() : targets) times[t.name].push(await startOnce(t));
  }
  console.error(`app: ${times.app.map((t) => t.toFixed(0)).join(' ')} ms; bare: ${times.bare.map((t) => t.toFixed(0)).join(' ')} ms`);
  console.log(JSON.stringify({ app_ms: median(times.app), bare_ms: median(times.bare), rounds }));
} finally {
  driver?.stop();
  xvfb.stop();
  home.remove();
}
