// The confidential channel end to end in the real window: the page's chat request code,
// bundled from web/src and run inside the window, seals through the host, posts with the
// host's streamed POST to the development gateway's engine, verifies the signed transcript
// and hash chain and has every frame opened by the host. Each fault switch of the engine
// ends in the page's own error.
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
const CHAT_PATH = '/v1/kiv/chat/completions';

function bundleProbe() {
  return bundlePageScript(
    source,
    "import { runProbe } from './realWindow/realWindowChannelProbe.ts'; window.__channelProbe = runProbe;",
  );
}

let app;
let home;
let server;
let token;
let probeScript;

before(async () => {
  if (!ready) return;
  ({ server, token } = await startSignedInDevServer(source));
  probeScript = await bundleProbe();
  home = makeHome();
  const executable = installCopy(home, envelopeSeedFiles);
  app = await startDrivenApp({ executable, env: home.env });
  await app.session.execute(probeScript);
});

after(async () => {
  if (app) await app.stop();
  if (home) home.remove();
  if (server) await server.close();
});

function arm(fault, count = 1) {
  return armDevServerFault(server, fault, CHAT_PATH, count);
}

function send(text, extra = {}) {
  return app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__channelProbe(arguments[0]).then(done, (error) => done({ ok: false, error: { name: 'probe', message: String(error) } }));`,
    [{ apiBase: server.url, engineId: server.ctx.keys.engineId, accessToken: token, text, ...extra }],
  );
}

test('a sealed request is answered and every frame of the verified reply is opened', { skip: !ready }, async () => {
  const outcome = await send('Hello from the real window, ü and 😀');
  assert.equal(outcome.ok, true, JSON.stringify(outcome));
  assert.ok(outcome.text.trim().length > 0);
  assert.equal(outcome.deltas.at(-1), outcome.text);
  assert.deepEqual(outcome.phases, ['encrypting', 'sending']);
  assert.equal(outcome.sessionsLeft, 0);
});

const faultCases = [
  ['bad_transcript_signature', { name: 'ReplyVerificationError', code: 'invalid_header_signature' }],
  ['broken_chain', { name: 'ReplyVerificationError', code: 'chain_mismatch' }],
  ['wrong_request_nonce', { name: 'ReplyVerificationError', code: 'request_mismatch' }],
  ['out_of_order', { name: 'ReplyVerificationError', code: 'out_of_order' }],
  ['after_final', { name: 'ReplyVerificationError', code: 'after_final' }],
  ['frame_before_header', { name: 'ReplyVerificationError', code: 'transcript_header_missing' }],
  ['no_final', { name: 'ReplyVerificationError', code: 'truncated' }],
  ['bad_chunk_tag', { name: 'ReplyVerificationError', code: 'decrypt_failed' }],
  ['empty', { name: 'KivStreamEmptyError' }],
  ['unauthorized', { name: 'ChatUnauthorizedError' }],
  ['unknown_kid', { message: /^KIV chat failed: unknown_kid — gateway rejected the encrypted envelope/ }],
  ['engine_timeout', { message: /^KIV chat failed: engine_timeout/ }],
  ['rate_limited', { message: /already has 1 chat\(s\) in flight/ }],
];

for (const [fault, expected] of faultCases) {
  test(`fault ${fault} ends in the page's error`, { skip: !ready }, async () => {
    await arm(fault);
    const outcome = await send('hello');
    assert.equal(outcome.ok, false, JSON.stringify(outcome));
    if (expected.name) assert.equal(outcome.error.name, expected.name, JSON.stringify(outcome.error));
    if (expected.code) assert.equal(outcome.error.code, expected.code, JSON.stringify(outcome.error));
    if (expected.message) assert.match(outcome.error.message, expected.message);
    if (expected.name === 'ReplyVerificationError') {
      // Nothing of a reply that did not verify stays shown, whatever failed, and the user is
      // told in plain words, not in the wire's.
      assert.equal(outcome.deltas.at(-1) ?? '', '');
      assert.equal(outcome.error.message, 'The reply did not pass verification and was discarded.');
    }
    assert.equal(outcome.sessionsLeft, 0);
  });
}

test('a stream cut after two frames is an interrupted reply', { skip: !ready }, async () => {
  await arm('cut:2');
  const outcome = await send('hello there, a longer question for a longer reply');
  assert.equal(outcome.ok, false, JSON.stringify(outcome));
  assert.ok(outcome.deltas.length > 0, 'the frames before the cut were shown');
  assert.equal(outcome.sessionsLeft, 0);
});

test('a malformed line is skipped', { skip: !ready }, async () => {
  await arm('malformed_line');
  const outcome = await send('hello');
  assert.equal(outcome.ok, true, JSON.stringify(outcome));
});

test('a single JSON reply reaches the page through its deltas', { skip: !ready }, async () => {
  await arm('single_json');
  const outcome = await send('hello');
  assert.equal(outcome.ok, true, JSON.stringify(outcome));
  assert.equal(outcome.text, '');
  assert.ok(outcome.deltas.at(-1).length > 0);
});

test('an epoch rotation is retried once with a fresh trust bundle', { skip: !ready }, async () => {
  await arm('epoch_rotation');
  const outcome = await send('hello');
  assert.equal(outcome.ok, true, JSON.stringify(outcome));
  assert.deepEqual(outcome.phases, ['encrypting', 'sending', 'reverifying_epoch', 'sending']);
  assert.equal(outcome.trustFetches, 2);
  assert.equal(outcome.sessionsLeft, 0);
});

test('a draining gateway is retried on the schedule', { skip: !ready }, async () => {
  await arm('draining', 2);
  const outcome = await send('hello');
  assert.equal(outcome.ok, true, JSON.stringify(outcome));
  assert.equal(outcome.phases.filter((p) => p === 'sending').length, 3);
});

test('a stalled stream is stopped by the user: the host stream is cancelled and the session freed', { skip: !ready }, async () => {
  await arm('stall:1');
  const outcome = await send('hello there, a longer question for a longer reply', { stopAfterDeltas: 1 });
  assert.equal(outcome.ok, false, JSON.stringify(outcome));
  assert.equal(outcome.error.name, 'AbortError');
  assert.equal(outcome.deltas.length, 1);
  assert.equal(outcome.sessionsLeft, 0);
});
