// What the page's first screen loads before it shows: the entry script and the scripts it imports
// statically (the module preloads), built as `vite build` builds the page, nothing written.
//   node scripts/first-screen-script.mjs          -> JSON: { bytes, modules: [{ id, bytes }] }
//   node scripts/first-screen-script.mjs --top 40 -> the largest source folders, by bytes
// Module bytes are the module's share of the minified output (from the source map), so they add
// up to the scripts' size less the bundler's own glue.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { SourceMapConsumer } from 'source-map-js';
import { build } from 'vite';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

/** Output chunks of the first screen: the entries and their static imports, however deep. */
function firstScreenChunks(chunks) {
  const byName = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
  const seen = new Set();
  const visit = (chunk) => {
    if (!chunk || seen.has(chunk)) return;
    seen.add(chunk);
    for (const name of chunk.imports) visit(byName.get(name));
  };
  for (const chunk of chunks) if (chunk.isEntry) visit(chunk);
  return [...seen];
}

/** Bytes of the chunk's code attributed to each source through its map. */
function bytesBySource(chunk) {
  const lineStarts = [0];
  for (let i = 0; i < chunk.code.length; i += 1) if (chunk.code[i] === '\n') lineStarts.push(i + 1);
  const bytes = new Map();
  let previous = null;
  const close = (end) => {
    if (previous?.source)
      bytes.set(previous.source, (bytes.get(previous.source) ?? 0) + end - previous.at);
  };
  new SourceMapConsumer(chunk.map).eachMapping((mapping) => {
    const at = lineStarts[mapping.generatedLine - 1] + mapping.generatedColumn;
    close(at);
    previous = { at, source: mapping.source };
  });
  close(chunk.code.length);
  return bytes;
}

const output = await build({
  root: webDir,
  logLevel: 'silent',
  build: { write: false, sourcemap: true },
});
const chunks = (Array.isArray(output) ? output : [output])
  .flatMap((result) => result.output)
  .filter((item) => item.type === 'chunk');
const first = firstScreenChunks(chunks);
const modules = new Map();
for (const chunk of first) {
  const sourceDir = path.dirname(path.join(webDir, 'dist', chunk.fileName));
  for (const [source, bytes] of bytesBySource(chunk)) {
    const id = path.relative(webDir, path.resolve(sourceDir, source)).split(path.sep).join('/');
    modules.set(id, (modules.get(id) ?? 0) + bytes);
  }
}
const result = {
  bytes: first.reduce((sum, chunk) => sum + Buffer.byteLength(chunk.code), 0),
  modules: [...modules].map(([id, bytes]) => ({ id, bytes })).sort((a, b) => b.bytes - a.bytes),
};

const top = process.argv.indexOf('--top');
if (top < 0) {
  console.log(JSON.stringify(result));
} else {
  const folders = new Map();
  for (const { id, bytes } of result.modules) {
    const folder = id.includes('node_modules/')
      ? id.replace(/^.*node_modules\/((@[^/]+\/)?[^/]+).*$/, 'npm:$1')
      : id.split('/').slice(0, -1).join('/');
    folders.set(folder, (folders.get(folder) ?? 0) + bytes);
  }
  console.log(`first screen's script: ${(result.bytes / 1024).toFixed(1)} KB`);
  const rows = [...folders].sort((a, b) => b[1] - a[1]).slice(0, Number(process.argv[top + 1]));
  for (const [folder, bytes] of rows)
    console.log(`${(bytes / 1024).toFixed(1).padStart(7)} KB  ${folder}`);
}
