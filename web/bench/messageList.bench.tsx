// Page work per streamed delta in a long chat (messageListScenario.tsx) in a document without
// layout, so it measures the page's script work: the whole React update of the message list
// per delta (the transcript's change, the streaming reply's Markdown, skipping the other 499
// messages). The goal is under 4 ms per frame. The real window's figure, with layout, is
// bench/message_list_window.mjs.
// Run: npm run bench:list (make bench prints it with its goal).
import { JSDOM } from 'jsdom';

const FRAMES = 200;

const dom = new JSDOM('<!doctype html><html><body><div id="root"></div></body></html>', {
  pretendToBeVisual: true,
  url: 'http://127.0.0.1/',
});
const scope = globalThis as unknown as Record<string, unknown>;
for (const key of Object.getOwnPropertyNames(dom.window))
  if (!(key in scope)) scope[key] = (dom.window as unknown as Record<string, unknown>)[key];
scope.window = dom.window;
scope.document = dom.window.document;

async function main(): Promise<void> {
  const { startListScenario, median, percentile, MESSAGES, REPLY_CHARS, GOAL_MS } =
    await import('./messageListScenario');
  const list = await startListScenario(document.getElementById('root')!);
  for (let i = 0; i < 20; i += 1) list.step(); // warm-up
  const frames: number[] = [];
  for (let i = 0; i < FRAMES; i += 1) frames.push(list.step());
  if (!list.shownReply().includes('tokens go tokens go'))
    throw new Error('the streamed text is not shown');
  list.unmount();

  const med = median(frames);
  const p95 = percentile(frames, 0.95);
  console.log(
    `message list: ${MESSAGES} messages, last reply ${REPLY_CHARS.toLocaleString('en')}+ characters, ${FRAMES} deltas`,
  );
  console.log(`  first render of the chat      ${list.firstMs.toFixed(1).padStart(8)} ms`);
  console.log(
    `  page work per delta, median   ${med.toFixed(2).padStart(8)} ms (goal < ${GOAL_MS} ms)`,
  );
  console.log(`  page work per delta, p95      ${p95.toFixed(2).padStart(8)} ms`);
  console.log(
    JSON.stringify({ median_ms: med, p95_ms: p95, first_ms: list.firstMs, goal_ms: GOAL_MS }),
  );
}

await main();
