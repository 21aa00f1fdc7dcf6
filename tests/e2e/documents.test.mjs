// Documents attached in the real window: the vault over the host's commands, pdf.js in its
// worker loaded from the page's own files under the document policy, page renders and
// pictures through the window's canvas, and the request a send builds from them, sealed to
// the development gateway's engine, which reports the text block and the pictures it got.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  bundlePageScript,
  loadPageFixtures,
  startDrivenApp,
  makeHome,
  installCopy,
  devServerAvailable,
  envelopeSeedFiles,
  startSignedInDevServer,
} from './harness.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const web = join(source, 'web');
const workerFile = existsSync(join(web, 'dist/assets'))
  ? readdirSync(join(web, 'dist/assets')).find((name) => /^pdf\.worker.*\.mjs$/.test(name))
  : undefined;
const ready = Boolean(workerFile) && devServerAvailable(source);

function bundleProbes() {
  return bundlePageScript(
    source,
    [
      "import { runProbe } from './realWindow/realWindowChannelProbe.ts';",
      "import { runDocumentProbe } from './realWindow/realWindowDocumentProbe.ts';",
      'window.__channelProbe = runProbe;',
      'window.__documentProbe = runDocumentProbe;',
    ].join('\n'),
    // The page's own worker address comes from its build; the probe is handed it instead.
    { external: ['pdfjs-dist/build/pdf.worker.min.mjs?url'] },
  );
}

/** The test files, made by the page's own fixture module (bundled for Node). */
async function makeFiles(dir) {
  const fixtures = await loadPageFixtures(source, dir);
  const b64 = (bytes) => Buffer.from(bytes).toString('base64');
  const report = fixtures.textPdf([
    'Quarterly report\nRevenue grew by twelve percent in the third quarter.\nCosts stayed flat.',
  ]);
  return [
    { fileName: 'photo.png', base64: b64(fixtures.pngImage(1800, 1000)), declaredMime: 'image/png' },
    { fileName: 'report.pdf', base64: b64(report), declaredMime: 'application/pdf' },
    { fileName: 'scan.pdf', base64: b64(fixtures.scannedPdf()), declaredMime: 'application/pdf' },
  ];
}

function listTree(dir, prefix = '') {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory()
      ? listTree(join(dir, entry.name), `${prefix}${entry.name}/`)
      : [`${prefix}${entry.name}`],
  );
}

let app;
let home;
let server;
let token;
let outcome;

before(async () => {
  if (!ready) return;
  ({ server, token } = await startSignedInDevServer(source));
  home = makeHome();
  const files = await makeFiles(home.root);
  const rootPath = join(home.root, 'chat-data');
  mkdirSync(rootPath);
  const executable = installCopy(home, envelopeSeedFiles);
  app = await startDrivenApp({ executable, env: home.env });
  await app.session.execute(await bundleProbes());
  outcome = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__documentProbe(arguments[0]).then(done, (error) => done({ failed: String(error) + ' @ ' + String(error && error.stack) }));`,
    [
      {
        rootPath,
        workerUrl: `/assets/${workerFile}`,
        files,
        userText: 'How much did revenue grow?',
        folder: ['Finance'],
        note: 'Figures are in euros.',
      },
    ],
  );
  if (outcome.failed) outcome.failed += `\nfiles: ${listTree(rootPath).join(', ')}`;
});

after(async () => {
  if (app) await app.stop();
  if (home) home.remove();
  if (server) await server.close();
});

test('documents are read in the window, the parser in a worker the document policy allows', { skip: !ready }, () => {
  assert.equal(outcome.failed, undefined, outcome.failed);
  assert.deepEqual(outcome.policyViolations, []);
  assert.ok(!outcome.warnings.some((w) => /fake worker/i.test(w)), outcome.warnings.join('\n'));
  const [photo, report, scan] = outcome.manifests;
  assert.equal(photo.modality, 'image');
  assert.ok(report.warnings.includes('pdf_text_pdfjs'), report.warnings.join(','));
  assert.match(report.blocks[0].text, /Revenue grew by twelve percent/);
  assert.equal(report.defaultRetrieval, 'text');
  assert.deepEqual([scan.tierReached, scan.defaultRetrieval, scan.blocks[0].kind], ['V', 'vision', 'scan']);
  assert.equal(outcome.assets[`${scan.fileId}:p1`], '137,80,78,71', 'the scanned page is rendered as PNG');
});

test('the send carries the text block and the pictures prepared to size', { skip: !ready }, () => {
  const text = outcome.messages.at(-1).content;
  for (const piece of ['# Attached documents', '## report.pdf', 'Revenue grew by twelve percent', '# Shared context (folder)', 'Figures are in euros.']) {
    assert.ok(text.includes(piece), `missing ${piece}`);
  }
  assert.ok(text.endsWith('How much did revenue grow?'));
  assert.deepEqual(
    outcome.pictures.map((p) => `${p.mediaType} ${p.width}x${p.height}`),
    ['image/jpeg 1536x853', 'image/png 300x300', 'image/png 64x64'],
  );
  assert.deepEqual(outcome.skipped, []);
  assert.ok(outcome.pictures.every((p) => p.bytes <= 4 * 1024 * 1024));
});

test('the development engine receives the extracted text and the resized picture', { skip: !ready }, async () => {
  const reply = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__channelProbe(arguments[0]).then(done, (error) => done({ ok: false, error: { message: String(error) } }));`,
    [{ apiBase: server.url, engineId: server.ctx.keys.engineId, accessToken: token, text: '', messages: outcome.messages }],
  );
  assert.equal(reply.ok, true, JSON.stringify(reply.error));
  assert.match(reply.text, /Your last message: "# Attached documents ## photo\.png/);
  assert.match(reply.text, /Pictures in your last message: image\/jpeg 1536×853, image\/png 300×300, image\/png 64×64/);
});
