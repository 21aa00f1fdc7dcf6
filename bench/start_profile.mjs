// Where a window start's time goes (a diagnostic, not part of `make bench`): for each start, in
// milliseconds from the session request that launches the executable, the page's time origin,
// its document response, DOM interactive, DOMContentLoaded (the entry script has run), the first
// contentful paint, the first screen appearing, the two animation frames after it, the long tasks
// (main-thread gaps over 30 ms) from then on, the page's own start marks (quorvel:boot, render,
// chat-root, frame), and the host calls the page made with their waits
// when the bridge records them in window.__QUORVEL_CALL_LOG__ as [command, start, end] (a local
// build with that one line added to the bridge's invoke; the shipped bridge records nothing).
// Executables whose path contains "bare" are waited for by "#ready", others by the first screen.
// RETURNING=<key> marks the first-run introduction done after each start (a returning user).
//   node bench/start_profile.mjs <exe> [<exe> ...] [--rounds N]
import {
  startXvfb,
  makeHome,
  freePort,
  openWebDriverSession,
} from "../tests/e2e/harness.mjs";
import { startWebDriver, sleep } from "./webDriver.mjs";

const args = process.argv.slice(2);
const ri = args.indexOf("--rounds");
const rounds = ri >= 0 ? Number(args.splice(ri, 2)[1]) : 5;
const exes = args;
const xvfb = await startXvfb();
const home = makeHome();
const port = await freePort();
const env = {
  ...process.env,
  ...home.env,
  DISPLAY: xvfb.display,
  GDK_BACKEND: "x11",
  NO_AT_BRIDGE: "1",
};
const driver = await startWebDriver(port, env);

async function once(exe) {
  const w0 = Date.now();
  const t0 = performance.now();
  const session = await openWebDriverSession(driver.base, exe);
  const tSession = performance.now() - t0;
  try {
    let seen;
    for (;;) {
      const r = await session
        .execute(
          `if (!document.querySelector(arguments[0])) return null;
           const gaps = (window.__GAPS__ = []); let last = performance.now(); const ch = new MessageChannel();
           ch.port1.onmessage = () => { const n = performance.now(); if (n - last > 30) gaps.push([Math.round(last), Math.round(n - last)]); last = n; if (n < last + 5000 && gaps.length < 200) ch.port2.postMessage(0); };
           ch.port2.postMessage(0); return performance.now();`,
          [exe.includes("bare") ? "#ready" : '[data-testid="app-shell-root"]'],
        )
        .catch(() => null);
      if (r != null) {
        seen = r;
        break;
      }
      if (performance.now() - t0 > 60000) throw new Error("no first screen");
      await sleep(5);
    }
    const info = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const a0 = performance.now(); let a1;
       requestAnimationFrame(() => { a1 = performance.now(); requestAnimationFrame(() => {
         const nav = performance.getEntriesByType('navigation')[0] || {};
         const res = performance.getEntriesByType('resource').map((e) => [e.name.replace(/^.*\\//, ''), Math.round(e.startTime), Math.round(e.responseEnd), e.decodedBodySize]);
         const paint = performance.getEntriesByType('paint').map((e) => [e.name, Math.round(e.startTime)]);
         const marks = performance.getEntriesByType('mark').map((e) => [e.name, Math.round(e.startTime)]);
         done({ origin: performance.timeOrigin, now: performance.now(),
           nav: { respEnd: nav.responseEnd, domInteractive: nav.domInteractive, dcl: nav.domContentLoadedEventEnd, load: nav.loadEventEnd },
           res, paint, marks, calls: window.__QUORVEL_CALL_LOG__ || null, raf: [a0, a1, performance.now()], gaps: window.__GAPS__, nodes: document.getElementsByTagName('*').length, intro: !!document.querySelector('[data-testid="user-intro"]'), scripts: performance.getEntriesByType('resource').length });
       }); });`,
    );
    const total = performance.now() - t0;
    const off = info.origin - w0; // page time origin relative to the session request
    return { total, tSession, off, seen, info };
  } finally {
    if (process.env.RETURNING)
      await session
        .execute(`localStorage.setItem(arguments[0], '1'); return true`, [
          process.env.RETURNING,
        ])
        .catch(() => {});
    await session.close();
  }
}

const out = Object.fromEntries(exes.map((e) => [e, []]));
try {
  for (const e of exes) await once(e);
  for (let r = 0; r < rounds; r++) {
    for (const e of r % 2 ? [...exes].reverse() : exes)
      out[e].push(await once(e));
  }
  for (const e of exes) {
    console.log(`== ${e}`);
    for (const p of out[e]) {
      const o = p.off;
      const f = (x) => (x == null ? "-" : (o + x).toFixed(0));
      console.log(
        `total ${p.total.toFixed(0)}  session-reply ${p.tSession.toFixed(0)}  origin ${o.toFixed(0)}  docResp ${f(p.info.nav.respEnd)}  domInteractive ${f(p.info.nav.domInteractive)}  dcl ${f(p.info.nav.dcl)}  load ${f(p.info.nav.load)}  shell-root-seen ${f(p.seen)}  raf ${p.info.raf.map((x) => f(x)).join("/")}  paint ${JSON.stringify(p.info.paint.map(([n, t]) => [n, o + t]))}`,
      );
      console.log(
        "   res",
        JSON.stringify(
          p.info.res.map(([n, s, e2, sz]) => [
            n,
            Math.round(o + s),
            Math.round(o + e2),
            sz,
          ]),
        ),
      );
      if (p.info.marks.length)
        console.log(
          "   marks",
          JSON.stringify(p.info.marks.map(([n, t]) => [n, Math.round(o + t)])),
        );
      console.log("   nodes", p.info.nodes, "intro", p.info.intro);
      console.log(
        "   long tasks",
        JSON.stringify(
          (p.info.gaps || []).map(([s0, d]) => [Math.round(o + s0), d]),
        ),
      );
      if (p.info.calls)
        console.log(
          "   calls",
          JSON.stringify(
            p.info.calls.map(([c, s, e2]) => [
              c,
              Math.round(o + s),
              e2 == null ? null : Math.round(e2 - s),
            ]),
          ),
        );
    }
    const med = (xs) =>
      [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    console.log(
      `median total ${med(out[e].map((p) => p.total)).toFixed(0)} ms`,
    );
  }
} finally {
  driver.stop();
  xvfb.stop();
  home.remove();
}
