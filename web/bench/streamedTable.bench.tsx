// A 40 KB Markdown table streamed in 60-character pieces, drawn by the page's Markdown view as
// a streaming reply is (a document without layout, so it measures script work): the total time
// to draw every piece, and the work per piece. The same amount of plain text is the yardstick:
// a table is one block until it ends, and drawing that growing block whole on every piece made
// the table many times slower than the text.
// Run: npm run bench:table
import { JSDOM } from 'jsdom';

const TOTAL_CHARS = 40_000;
const PIECE_CHARS = 60;

const dom = new JSDOM('<!doctype html><html><body><div id="root"></div></body></html>', {
  pretendToBeVisual: true,
  url: 'http://127.0.0.1/',
});
const scope = globalThis as unknown as Record<string, unknown>;
for (const key of Object.getOwnPropertyNames(dom.window))
  if (!(key in scope)) scope[key] = (dom.window as unknown as Record<string, unknown>)[key];
scope.window = dom.window;
scope.document = dom.window.document;

function tableText(): string {
  let text = '| # | name | value | note |\n|---|---|---|---|\n';
  for (let row = 1; text.length < TOTAL_CHARS; row += 1)
    text += `| ${row} | item ${row} | **${row * 7}** | row ${row} of the table |\n`;
  return text;
}

function plainText(length: number): string {
  const words = 'plain words of a long reply stream in here ';
  return words.repeat(Math.ceil(length / words.length)).slice(0, length);
}

async function main(): Promise<void> {
  const { createElement } = await import('react');
  const { flushSync } = await import('react-dom');
  const { createRoot } = await import('react-dom/client');
  const { default: MarkdownRenderer } = await import('../src/kit/markdown/MarkdownRenderer');
  const { median, percentile } = await import('./messageListScenario');

  const stream = (label: string, text: string) => {
    const root = createRoot(document.getElementById('root')!);
    const pieces: number[] = [];
    const start = performance.now();
    for (let end = PIECE_CHARS; ; end += PIECE_CHARS) {
      const shown = text.slice(0, Math.min(end, text.length));
      const begin = performance.now();
      flushSync(() =>
        root.render(createElement(MarkdownRenderer, { text: shown, streaming: true })),
      );
      pieces.push(performance.now() - begin);
      if (shown.length === text.length) break;
    }
    flushSync(() => root.render(createElement(MarkdownRenderer, { text, streaming: false })));
    const total = performance.now() - start;
    root.unmount();
    console.log(
      `  ${label.padEnd(12)} ${pieces.length} pieces: total ${total.toFixed(0).padStart(7)} ms, per piece median ${median(pieces).toFixed(2)} ms, p95 ${percentile(pieces, 0.95).toFixed(2)} ms`,
    );
    return total;
  };

  const table = tableText();
  console.log(
    `streamed Markdown: ${table.length.toLocaleString('en')} characters in ${PIECE_CHARS}-character pieces`,
  );
  const tableMs = stream('table', table);
  const plainMs = stream('plain text', plainText(table.length));
  console.log(JSON.stringify({ table_ms: tableMs, plain_ms: plainMs, ratio: tableMs / plainMs }));
}

await main();
