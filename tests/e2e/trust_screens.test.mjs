// The trust screens in the real window against the local development gateway: before the first
// confidential send the badge moves from verifying to verified on development evidence, the
// security report lists every check with its evidence, and an announced maintenance window shows
// its banner. The page's own screens are bundled from web/src and mounted inside the window; the
// last test works the application's own chat, whose reply menu says what was verified for it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startAppOnGateway,
  makeHome,
  bundlePageScript,
  devServerAvailable,
  devServerUser,
  startSignedInDevServer,
  armDevServerFault,
} from './harness.mjs';
import { AccountPage } from './accountPage.mjs';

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
    [
      "import { runScreensProbe } from './realWindow/realWindowScreensProbe.tsx';",
      "import { runTrustProbe } from './realWindow/realWindowTrustProbe.ts';",
      'window.__screensProbe = runScreensProbe;',
      'window.__trustProbe = runTrustProbe;',
    ].join('\n'),
    { jsx: 'automatic', define: { 'import.meta.env': '{}', 'process.env.NODE_ENV': '"production"' } },
  );
  home = makeHome();
  app = await startAppOnGateway(home, server);
  await app.session.execute(probeScript);
  // The first-run introduction is recorded as finished, so it does not cover the screens.
  await app.session.execute(
    `localStorage.setItem('quorvel.userIntro.completed', '1');
     window.dispatchEvent(new Event('quorvel:user-intro-completed'));`,
  );
});

after(async () => {
  if (app) await app.stop();
  if (home) home.remove();
  if (server) await server.close();
});

function arm(fault, path, count = 1) {
  return armDevServerFault(server, fault, path, count);
}

function probe(op, extra = {}, which = '__screensProbe') {
  return app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window[arguments[1]](arguments[0]).then(done, (error) => done({ ok: false, error: String(error) }));`,
    [{ op, apiBase: server.url, engineId, accessToken: token, ...extra }, which],
  );
}

// Records in the page every value `read` (a function body over `root`, the probe's screens)
// takes, from now until `stopRecording`; a state can come and go between two polls from here.
function startRecording(read) {
  return dom(`window.__seen = [];
    const root = () => document.getElementById('trust-screens-probe');
    const read = () => { ${read} };
    const record = () => { const v = read(); if (v && window.__seen.at(-1) !== v) window.__seen.push(v); };
    record();
    window.__recorder = new MutationObserver(record);
    window.__recorder.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    return true;`);
}

function stopRecording() {
  return dom('window.__recorder.disconnect(); return window.__seen;');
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
  // Development evidence is never called hardware-verified: the badge, its hint and the report say so.
  assert.equal(await dom("return document.querySelector('#trust-screens-probe [data-testid=trust-status-badge]').textContent;"), 'Development engine · not hardware-attested');
  assert.equal(await dom("return document.querySelector('#trust-screens-probe [data-testid=trust-status-badge]').dataset.evidence;"), 'development');
  const state = await probe('state');
  assert.deepEqual(state, { platform: 'quorvel-devserver-gateway', engine: engineId, error: null });

  const report = await waitFor("return document.querySelector('[data-testid=security-report]')?.innerText ?? '';", 'the report');
  for (const text of ['Security Report', 'Inference engine', 'Gateway', engineId, 'quorvel-devserver-gateway', 'What the checks prove', 'What they do not prove']) {
    assert.ok(report.includes(text), `the report names ${text}`);
  }
  const signers = await dom(
    "return [...document.querySelectorAll('[data-testid=trust-signatures] [data-signer]')].map((e) => e.dataset.signer + ':' + e.dataset.status);",
  );
  assert.deepEqual(signers, ['intel:mock_dev', 'nvidia:mock_dev', 'engine:verified']);
  // The report agrees with itself and with the badge: no raw placeholder, no SEV-SNP wording for
  // a TDX development quote, and the footnote counts the links it lists.
  assert.ok(!report.includes('{{'), 'no raw placeholder in the report');
  assert.ok(report.includes('Development evidence (not hardware-attested)'), report);
  assert.ok(!report.includes('REPORT_DATA'), 'a development quote has no hardware report data');
  const links = await dom("return document.querySelectorAll('[data-testid=trust-signatures] [data-ref]').length;");
  assert.ok(report.includes(`${links} official reference links`), `the footnote counts ${links} links`);
  await shot('1-development-verified');
  assert.equal(await dom("return !!document.querySelector('[data-testid=security-report-development]');"), true);
});

// With QUORVEL_SCREENSHOT_DIR set, each state is also kept as pictures of the window and of the
// probe's screens, for reading by eye; nothing is asserted on them.
async function shot(name) {
  const dir = process.env.QUORVEL_SCREENSHOT_DIR;
  if (!dir) return;
  writeFileSync(join(dir, `${name}-window.png`), Buffer.from(await app.session.command('GET', '/screenshot'), 'base64'));
  // The probe's screens are gone once the window has left the page they were mounted on.
  const found = await app.session
    .command('POST', '/element', { using: 'css selector', value: '#trust-screens-probe' })
    .catch(() => null);
  if (!found) return;
  const id = Object.values(found)[0];
  const picture = await app.session.command('GET', `/element/${id}/screenshot`).catch(() => null);
  if (picture) writeFileSync(join(dir, `${name}-screens.png`), Buffer.from(picture, 'base64'));
}

const BADGE = "document.querySelector('#trust-screens-probe [data-testid=trust-status-badge]')";

function badge() {
  return dom(`const b = ${BADGE}; return b ? { status: b.dataset.trustStatus, text: b.textContent, hint: b.title, evidence: b.dataset.evidence ?? null } : null;`);
}

test('a restart shows the stored trust at once, with its time, and the first send uses it', { skip: !ready }, async () => {
  // The notice shows for under three seconds: it is recorded in the page with the badge's state.
  await startRecording(
    "const s = root()?.querySelector('[data-testid=trust-status-badge]'); const n = root()?.querySelector('[data-testid=trust-status-notice]'); return s ? s.dataset.trustStatus + '|' + (n ? n.textContent : '') : null;",
  );
  assert.deepEqual(await probe('restart'), { ok: true });
  await waitFor(`return ${BADGE}?.dataset.trustStatus === 'verified';`, 'the restored badge');
  assert.deepEqual(await badge(), {
    status: 'verified',
    text: 'Development engine · not hardware-attested',
    hint: "The engine's development evidence (a test quote, not signed by hardware) and its keys were checked before sending. No hardware attestation was verified.",
    evidence: 'development',
  });
  await shot('2-restart-restored');
  const report = await waitFor("return document.querySelector('[data-testid=security-report]')?.innerText ?? '';", 'the report');
  assert.match(report, /Verified at/);
  // The send re-uses the stored trust after one build check of the gateway: the badge never
  // leaves verified, and says what the send used.
  const sent = await probe('send');
  assert.deepEqual(sent.result, { ok: true }, JSON.stringify(sent));
  const seen = await stopRecording();
  assert.ok(seen.every((v) => v.startsWith('verified|')), `the badge stayed verified: ${seen}`);
  assert.ok(
    seen.includes('verified|Connection already secured — development evidence, not hardware-attested'),
    `the restored notice: ${seen}`,
  );
});

test('signing out forgets the trust: the badge no longer says verified', { skip: !ready }, async () => {
  assert.equal((await badge()).status, 'verified');
  await probe('signOut');
  await waitFor(`return ${BADGE}?.dataset.trustStatus === 'neutral';`, 'the neutral badge');
  assert.equal((await badge()).text, 'Confidential · TEE');
  await shot('3-signed-out');
  assert.deepEqual(await probe('state'), { platform: null, engine: null, error: null });
});

test('a failed check shows as a failure on the badge, in the same words as the send', { skip: !ready }, async () => {
  await probe('mount');
  await arm('bad_quote', `/v1/kiv/engines/${engineId}/trust`, 1);
  const sent = await probe('send', { instantWaits: true });
  assert.equal(sent.result.ok, false, JSON.stringify(sent));
  await waitFor(`return ${BADGE}?.dataset.trustStatus === 'warning';`, 'the warning badge');
  const shown = await badge();
  assert.equal(shown.text, 'Unverified environment');
  assert.equal(shown.hint, sent.result.message);
  await shot('4-failed-check');
  assert.equal(await dom("return !!document.querySelector('[data-testid=security-report]');"), false);
});

test('local mode names the local server on the badge', { skip: !ready }, async () => {
  await probe('mount', { localBaseUrl: 'http://127.0.0.1:11434' });
  await waitFor(`return ${BADGE}?.dataset.trustStatus === 'neutral';`, 'the local badge');
  assert.deepEqual(await badge(), {
    status: 'neutral',
    text: 'Local · Ollama',
    hint: 'Local inference at http://127.0.0.1:11434',
    evidence: null,
  });
  await shot('5-local');
});

test('an announced maintenance window shows its notice', { skip: !ready }, async () => {
  const hardEnd = Math.floor(Date.now() / 1000) + 600;
  // The banner polls at mount; both files of the list carry the window. The window's own banner
  // polls the same list once a minute and can take the armed answers first: then they are armed
  // again (never more than one load's worth, so none is left for the next test).
  const read =
    "const b = document.querySelector('#trust-screens-probe [data-testid=planned-maintenance]'); return b ? b.dataset.kind + '|' + b.innerText : null;";
  let banner = null;
  for (let attempt = 0; attempt < 3 && !banner; attempt += 1) {
    await arm(`maintenance:${hardEnd}`, '/.well-known/quorvel/maintenance/', 2);
    await probe('mount');
    for (let i = 0; i < 400 && !banner; i += 1) {
      banner = await dom(read);
      if (!banner) await new Promise((r) => setImmediate(r));
    }
  }
  assert.ok(banner, 'the maintenance notice');
  assert.match(banner, /^maintenance-hard\|Planned downtime/);
  assert.ok(banner.includes('The development gateway is switching over.'), banner);
  assert.ok(banner.includes('Verification is not skipped.'), banner);
});

test('a send held by an announced maintenance window retries on its schedule, then goes out', { skip: !ready }, async () => {
  const trustPath = `/v1/kiv/engines/${engineId}/trust`;
  const unavailable =
    'This inference engine is not connected to the gateway right now. Wait a moment and verify again, or choose another engine. If it persists, the pool may be migrating (usually 1–3 minutes).';
  // Without a window, an engine that stays unavailable through 23 attempts stops the send after
  // the ordinary schedule's 22 waits (two minutes in all).
  await probe('mount');
  await arm('unhealthy', trustPath, 23);
  const plain = await probe('send', { instantWaits: true });
  assert.deepEqual(plain.result, { ok: false, message: unavailable }, JSON.stringify(plain));
  assert.equal(plain.waits.length, 22);
  assert.equal(plain.waits.reduce((a, b) => a + b, 0), 120_000);

  // A hard window announced until ten minutes from now: the same outage is waited out on the
  // window's schedule (its end plus five minutes), with the banner up while the send is held.
  const hardEnd = Math.floor(Date.now() / 1000) + 600;
  // Two loads of the list (the banner's, the send's), each the list and its signature.
  await arm(`maintenance:${hardEnd}`, '/.well-known/quorvel/maintenance/', 4);
  await arm('unhealthy', trustPath, 30);
  await probe('mount');
  await waitFor(
    "return document.querySelector('#trust-screens-probe [data-testid=planned-maintenance]')?.dataset.kind === 'maintenance-hard';",
    'the maintenance banner',
  );
  await startRecording(
    "const b = root()?.querySelector('[data-testid=planned-maintenance]'); const s = root()?.querySelector('[data-testid=trust-status-badge]'); return (b ? b.dataset.kind : 'none') + '/' + (s ? s.dataset.state : 'none');",
  );
  const held = await probe('send', { instantWaits: true });
  const seen = await stopRecording();
  assert.deepEqual(held.result, { ok: true }, JSON.stringify(held.result));
  assert.equal(held.waits.length, 30);
  assert.deepEqual(held.waits.slice(0, 4), [500, 1000, 1500, 2000]);
  assert.ok(held.waits.slice(19).every((w) => w === 10_000), JSON.stringify(held.waits));
  assert.deepEqual(new Set(held.statuses), new Set([unavailable]));
  assert.equal(held.statuses.length, 30);
  assert.ok(seen.every((v) => v.startsWith('maintenance-hard/')), `the banner stayed up: ${seen}`);
  assert.ok(seen.includes('maintenance-hard/verifying'), `the badge showed the check: ${seen}`);
  await waitFor(
    "return document.querySelector('#trust-screens-probe [data-testid=trust-status-badge]')?.dataset.state === 'verified';",
    'the verified badge',
  );

  // The send then goes out, sealed to the engine the held step verified.
  const sent = await probe('send', {}, '__trustProbe');
  assert.equal(sent.ok, true, JSON.stringify(sent));
  assert.ok(sent.text.trim().length > 0);
});

// The application's own chat: what the open menu says was verified for a reply.
const READ_REPLY_TRUST = `
  const details = document.querySelector('[role="menu"] [data-testid="reply-trust"]');
  const seen = {
    route: details.dataset.route,
    evidence: details.dataset.evidence ?? null,
    lines: [...details.querySelectorAll('li')].map((li) => li.textContent),
  };
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  return seen;`;

test("a reply's menu says what was verified for it, as the badge does, and again after a reload", { skip: !ready, timeout: 300_000 }, async () => {
  const page = new AccountPage(app.session);
  await page.signInWithPassword(devServerUser.username, devServerUser.password);
  await page.signedIn();
  const before = await dom(`return [...document.querySelectorAll('[data-testid="chat-row"]')].map((el) => el.dataset.chatId);`);
  await page.click('[data-testid="new-chat"]');
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');
  await page.fill('[data-testid="composer-input"]', 'What does this reply rest on?');
  await page.click('[data-testid="composer-send"]');
  await app.session.waitFor(`return document.querySelectorAll('[data-testid="chat-message"]').length > 1;`, 60000);
  await app.session.waitFor(
    `return !document.querySelector('[data-testid="composer-stop"]') && !document.querySelector('[data-testid="chat-message"][data-streaming="true"]');`,
    90000,
  );
  const replyId = await dom(`return document.querySelectorAll('[data-testid="chat-message"]')[1].dataset.messageId;`);
  const menuOfReply = async (picture) => {
    await app.session.waitFor(
      `return !!document.querySelector('[data-message-id="${replyId}"] [data-testid="more-actions"]');`,
      60000,
    );
    await app.session.execute(
      `document.querySelector('[data-message-id="${replyId}"] [data-testid="more-actions"]').click();`,
    );
    // The menu is placed once it has measured itself; only then can the user read it.
    await app.session.waitFor(
      `const menu = document.querySelector('[role="menu"]');
       return !!menu?.querySelector('[data-testid="reply-trust"]') && getComputedStyle(menu).visibility === 'visible';`,
      10000,
    );
    if (picture) await shot(picture);
    const seen = await app.session.execute(READ_REPLY_TRUST);
    await app.session.waitFor(`return !document.querySelector('[role="menu"]');`, 10000);
    return seen;
  };
  const seen = await menuOfReply('6-reply-menu');
  assert.equal(seen?.route, 'confidential', JSON.stringify(seen));
  assert.equal(seen.evidence, 'development');
  assert.equal(seen.lines[0], `Engine: ${engineId}`);
  assert.equal(seen.lines[1], 'Evidence: development evidence, not hardware-attested');
  assert.match(seen.lines[2], /^Engine verified at \S/);
  assert.equal(seen.lines[3], 'Transcript: complete — a header the engine signed for this request, then every frame in order to the last');
  assert.ok(!seen.lines.join(' ').includes('hardware attestation'), 'development evidence is not called hardware');
  // The window's own badge says the same of the engine the reply used.
  const frameBadge = await dom(
    "const b = [...document.querySelectorAll('[data-testid=trust-status-badge]')].find((e) => !e.closest('#trust-screens-probe')); return b ? { status: b.dataset.trustStatus, evidence: b.dataset.evidence ?? null } : null;",
  );
  assert.deepEqual(frameBadge, { status: 'verified', evidence: 'development' });

  // A reload reads the record back from the stored reply.
  await app.session.waitFor(
    `return [...document.querySelectorAll('[data-testid="chat-row"]')].some((el) => !${JSON.stringify(before)}.includes(el.dataset.chatId));`,
    60000,
  );
  const chatId = await dom(
    `return [...document.querySelectorAll('[data-testid="chat-row"]')].map((el) => el.dataset.chatId).find((id) => !${JSON.stringify(before)}.includes(id));`,
  );
  await page.open('/');
  await page.click(`[data-testid="chat-row"][data-chat-id="${chatId}"]`);
  await app.session.waitFor(`return !!document.querySelector('[data-testid="chat-message"][data-message-id="${replyId}"]');`, 60000);
  assert.deepEqual(await menuOfReply(), seen);
});
