// The trust screens in the real window against the local development gateway: before the first
// confidential send the badge moves from verifying to verified on development evidence, the
// security report lists every check with its evidence, and an announced maintenance window shows
// its banner. The page's own screens are bundled from web/src and mounted inside the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startDrivenApp,
  makeHome,
  installCopy,
  bundlePageScript,
  devServerAvailable,
  envelopeSeedFiles,
  startSignedInDevServer,
  armDevServerFault,
} from './harness.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const ready = devServerAvailable(source);

let app;
let home;
let server;
let token;
let engineId;

before(async () => {
  if (!ready) return;
  ({ server, token, engineId } = await startSignedInDevServer(source));
  const probeScript = await bundlePageScript(
    source,
    "import { runScreensProbe } from './src/trustScreens/realWindowScreensProbe.tsx'; window.__screensProbe = runScreensProbe;",
    { jsx: 'automatic', define: { 'import.meta.env': '{}', 'process.env.NODE_ENV': '"production"' } },
  );
  home = makeHome();
  const executable = installCopy(home, envelopeSeedFiles);
  app = await startDrivenApp({ executable, env: { ...home.env, QUORVEL_API_BASE: server.url } });
  await app.session.execute(probeScript);
});

after(async () => {
  if (app) await app.stop();
  if (home) home.remove();
  if (server) await server.close();
});

function arm(fault, path, count = 1) {
  return armDevServerFault(server, fault, path, count);
}

function probe(op) {
  return app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__screensProbe(arguments[0]).then(done, (error) => done({ ok: false, error: String(error) }));`,
    [{ op, apiBase: server.url, engineId, accessToken: token }],
  );
}

function dom(script) {
  return app.session.execute(script);
}

async function waitFor(script, what) {
  for (let i = 0; i < 400; i += 1) {
    const value = await dom(script);
    if (value) return value;
    await new Promise((r) => setImmediate(r));
  }
  assert.fail(`timed out waiting for ${what}`);
}

test('the badge turns verified before the first send and the report lists every check', { skip: !ready }, async () => {
  assert.deepEqual(await probe('mount'), { ok: true });
  // Every state the probe's badge takes while the trust step runs is recorded in the page (a
  // check on development evidence can finish between two polls from here). The application's own
  // frame has a badge and banner too: those lookups stay inside the probe's screens (the report
  // is a sheet, outside them, and only the probe opens one).
  await dom(`window.__badgeStates = [];
    const record = () => {
      const state = document.querySelector('#trust-screens-probe [data-testid=trust-status-badge]')?.dataset.state;
      if (state) window.__badgeStates.push(state);
    };
    record();
    window.__badgeObserver = new MutationObserver(record);
    window.__badgeObserver.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-state'] });
    return true;`);
  const sent = await probe('send');
  const states = new Set(await dom('window.__badgeObserver.disconnect(); return window.__badgeStates;'));
  assert.ok(states.has('verifying'), `the badge showed the check running: ${[...states]}`);
  assert.deepEqual(sent.result, { ok: true }, JSON.stringify(sent));
  await waitFor("return document.querySelector('#trust-screens-probe [data-testid=trust-status-badge]')?.dataset.state === 'verified';", 'the verified badge');
  assert.equal(await dom("return document.querySelector('#trust-screens-probe [data-testid=trust-status-badge]').textContent;"), 'TEE hardware verified');
  const state = await probe('state');
  assert.deepEqual(state, { platform: 'quorvel-devserver-gateway', engine: engineId, error: null });

  const report = await waitFor("return document.querySelector('[data-testid=security-report]')?.innerText ?? '';", 'the report');
  for (const text of ['Security Report', 'Inference engine', 'Gateway', engineId, 'quorvel-devserver-gateway', 'Known limits']) {
    assert.ok(report.includes(text), `the report names ${text}`);
  }
  const signers = await dom(
    "return [...document.querySelectorAll('[data-testid=trust-signatures] [data-signer]')].map((e) => e.dataset.signer + ':' + e.dataset.status);",
  );
  assert.deepEqual(signers, ['intel:mock_dev', 'nvidia:mock_dev', 'engine:verified']);
  assert.equal(await dom("return !!document.querySelector('[data-testid=security-report-development]');"), true);
});

test('an announced maintenance window shows its banner', { skip: !ready }, async () => {
  const hardEnd = Math.floor(Date.now() / 1000) + 600;
  // The banner polls at mount; both files of the list carry the window.
  await arm(`maintenance:${hardEnd}`, '/.well-known/quorvel/maintenance/', 2);
  await probe('mount');
  const banner = await waitFor(
    "const b = document.querySelector('#trust-screens-probe [data-testid=trust-banner]'); return b ? b.dataset.kind + '|' + b.innerText : null;",
    'the maintenance banner',
  );
  assert.match(banner, /^maintenance-hard\|Planned downtime/);
  assert.ok(banner.includes('The development gateway is switching over.'), banner);
  assert.ok(banner.includes('Verification is not skipped.'), banner);
});
