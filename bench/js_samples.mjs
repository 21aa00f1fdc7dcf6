// Where a window start's script time goes (a diagnostic, not part of `make bench`): starts the
// executable once with the script engine's sampling profiler on (JSC_useSamplingProfiler; the
// web process inherits WebKitWebDriver's environment), waits for the first screen, two animation
// frames and WAIT ms more, then has the page write its stack samples to a file in /tmp and prints
// the main thread's runs of script work (split where it was idle for more than 4 ms). Each run
// is given in ms from the page's time origin, with its own and its inclusive functions.
// Function names are readable with a page built without minifying
// (`cd web && npx vite build --minify false`, then rebuild the executable).
//   node bench/js_samples.mjs <exe> [--min-samples N] [--json out.json]
import { readFileSync, readdirSync, statSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args.splice(i, 2)[1] : fallback;
};
const minSamples = Number(option('--min-samples', 10));
const keepJson = option('--json', null);
const exe = args[0];
process.env.QUORVEL_BINARY ??= exe;
const { startXvfb, makeHome, freePort, openWebDriverSession } = await import(
  '../tests/e2e/harness.mjs'
);
const { startWebDriver, sleep } = await import('./webDriver.mjs');

const xvfb = await startXvfb();
const home = makeHome();
const port = await freePort();
const env = {
  ...process.env,
  ...home.env,
  DISPLAY: xvfb.display,
  GDK_BACKEND: 'x11',
  NO_AT_BRIDGE: '1',
  JSC_useSamplingProfiler: '1',
  JSC_exposeProfilersOnGlobalObject: '1',
  JSC_sampleInterval: '200',
};
const driver = await startWebDriver(port, env);
const dumpsBefore = new Set(readdirSync(tmpdir()));
let meta;
try {
  const session = await openWebDriverSession(driver.base, exe);
  let seen = null;
  while (seen == null) {
    seen = await session
      .execute(
        `return document.querySelector('[data-testid="app-shell-root"]') ? performance.now() : null`,
      )
      .catch(() => null);
    if (seen == null) await sleep(5);
  }
  const frames = await session.executeAsync(
    `const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => { const a = performance.now(); requestAnimationFrame(() => done([a, performance.now()])); });`,
  );
  await sleep(Number(process.env.WAIT ?? 1500));
  // A busy loop under a known name ties the samples' clock to the page's.
  const sync = await session.execute(
    `function __startSamplesClock__() { const t = performance.now(); while (performance.now() - t < 30) {} return t; }
     return __startSamplesClock__();`,
  );
  meta = await session.execute(
    `return { paint: performance.getEntriesByType('paint').map((e) => [e.name, Math.round(e.startTime)]),
              dcl: Math.round(performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd),
              marks: performance.getEntriesByType('mark').map((e) => [e.name, Math.round(e.startTime)]) }`,
  );
  Object.assign(meta, { seen, frames, sync });
  await session.execute(`__dumpAndClearSamplingProfilerSamples(); return true`);
  await sleep(500);
  await session.close();
} finally {
  driver.stop();
  xvfb.stop();
  home.remove();
}

const dump = readdirSync(tmpdir())
  .filter((name) => !dumpsBefore.has(name))
  .map((name) => join(tmpdir(), name))
  .filter((path) => {
    try {
      return readFileSync(path, 'utf8').startsWith('{"interval"');
    } catch {
      return false;
    }
  })
  .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)[0];
if (!dump) throw new Error('the page wrote no samples');
if (keepJson) renameSync(dump, keepJson);
const { traces } = JSON.parse(readFileSync(keepJson ?? dump, 'utf8'));

const round = (x) => Math.round(x);
console.log(
  `DCL ${meta.dcl}  paint ${JSON.stringify(meta.paint)}  first screen seen ${round(meta.seen)}  frames ${meta.frames.map(round).join('/')}`,
);
if (meta.marks.length) console.log(`marks ${JSON.stringify(meta.marks)}`);
const clock = traces.find((t) => t.frames.some((f) => f.name === '__startSamplesClock__'));
const offset = clock.timestamp * 1000 - meta.sync; // sample time (ms) minus page time
const at = (t) => t.timestamp * 1000 - offset;
const label = (f) => `${f.name || '?'}${f.line < 1e9 ? `:${f.line}` : ''}`;
const reactInternals = new Set(
  'updateFunctionComponent commitHookEffectListMount commitLayoutEffectOnFiber recursivelyTraverseLayoutEffects performWorkOnRoot performWorkUntilDeadline renderRootSync workLoopSync performUnitOfWork beginWork completeWork renderWithHooks flushPassiveEffects commitRoot'.split(
    ' ',
  ),
);
const top = (counts, n, total) =>
  [...counts.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, n)
    .map(([k, v]) => `${k} ${Math.round((v * 100) / total)}%`)
    .join(', ');
let run = [];
const flush = () => {
  if (run.length >= minSamples) {
    const own = new Map();
    const inclusive = new Map();
    for (const t of run) {
      if (t.frames[0]) own.set(label(t.frames[0]), (own.get(label(t.frames[0])) ?? 0) + 1);
      const seenHere = new Set();
      for (const f of t.frames) {
        const l = label(f);
        if (!f.name || f.line >= 1e9 || reactInternals.has(f.name) || seenHere.has(l)) continue;
        seenHere.add(l);
        inclusive.set(l, (inclusive.get(l) ?? 0) + 1);
      }
    }
    const start = at(run[0]);
    const end = at(run[run.length - 1]);
    console.log(
      `${round(start)}-${round(end)} ms (${round(end - start)} ms)  own: ${top(own, 4, run.length)}`,
    );
    console.log(`    within: ${top(inclusive, 10, run.length)}`);
  }
  run = [];
};
for (const t of traces) {
  if (run.length && at(t) - at(run[run.length - 1]) > 4) flush();
  run.push(t);
}
flush();
