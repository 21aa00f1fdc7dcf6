// Page work per streamed delta in the real window: the list scenario of the page benchmark
// (web/bench/messageListScenario.tsx: 500 messages, a 50,000-character reply growing by one
// delta per frame, production React build) runs inside build/quorvel --automation, over the
// application's own page and stylesheet. One delta is applied per animation frame and timed
// from the transcript's change through React's update and the layout it forces (the list
// keeps its end in view); painting is left out. The reference is the same change made to the
// reply's text directly with the layout it forces (the window's own cost of the growing text).
//   node bench/message_list_window.mjs <build-dir> [frames]   -> last line: JSON (ms)
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const build = resolve(process.argv[2] ?? 'build');
const frames = Number(process.argv[3] ?? 200);
const source = resolve(fileURLToPath(new URL('..', import.meta.url)));
process.env.QUORVEL_BINARY ??= join(build, 'quorvel');
const { startDrivenApp, makeHome, bundlePageScript } = await import('../tests/e2e/harness.mjs');

const probe = await bundlePageScript(
  source,
  `import { startListScenario, median, percentile, GOAL_MS } from './bench/messageListScenario.tsx';
   window.__listBench = async (frames) => {
     const container = document.createElement('div');
     container.style.cssText = 'position:fixed;inset:0;z-index:2147483647;display:flex;flex-direction:column;background:#fff';
     document.body.append(container);
     const list = await startListScenario(container);
     const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
     const layout = () => void container.offsetHeight;
     for (let i = 0; i < 20; i += 1) { await nextFrame(); list.step(layout); }
     // The reference: the same one-word change made to the reply's last text directly, and the
     // layout it forces, with no page code in between.
     const body = container.querySelector("[data-message-id='streaming-reply'] [data-testid='chat-message-body']");
     const bare = [];
     for (let i = 0; i < frames; i += 1) {
       await nextFrame();
       const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
       let last = null;
       while (walker.nextNode()) last = walker.currentNode;
       const started = performance.now();
       last.data += ' tokens go';
       layout();
       bare.push(performance.now() - started);
     }
     const work = [];
     for (let i = 0; i < frames; i += 1) { await nextFrame(); work.push(list.step(layout)); }
     const shown = list.shownReply().includes('tokens go tokens go');
     list.unmount();
     container.remove();
     if (!shown) throw new Error('the streamed text is not shown');
     return { median_ms: median(work), p95_ms: percentile(work, 0.95), bare_layout_ms: median(bare), first_ms: list.firstMs, goal_ms: GOAL_MS, frames };
   };`,
  {
    define: { 'import.meta.env': '{}', 'process.env.NODE_ENV': '"production"' },
    loader: { '.css': 'empty' },
  },
);

const home = makeHome();
let app;
try {
  app = await startDrivenApp({ env: home.env });
  await app.session.waitFor('return !!document.querySelector(\'[data-testid="app-shell-root"]\')');
  await app.session.execute(probe);
  await app.session.command('POST', '/timeouts', { script: 600000 });
  const result = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__listBench(arguments[0]).then(done, (error) => done({ failed: String(error && error.stack || error) }));`,
    [frames],
  );
  if (result.failed) throw new Error(result.failed);
  console.error(
    `message list in the window: median ${result.median_ms.toFixed(2)} ms, p95 ${result.p95_ms.toFixed(2)} ms per delta (goal < ${result.goal_ms} ms); the text change and layout alone ${result.bare_layout_ms.toFixed(2)} ms; first render ${result.first_ms.toFixed(0)} ms`,
  );
  console.log(JSON.stringify(result));
} finally {
  await app?.stop();
  home.remove();
}
