// The envelope client end to end in the real window: the page has a request sealed and
// signed by the host, posts it with the streamed POST to a local engine (the Node oracle),
// and has every sealed reply chunk opened by the host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  startDrivenApp,
  makeHome,
  installCopy,
  ed25519PublicKeyOfSeed,
  envelopeSeedHex,
  envelopeSeedFiles,
} from './harness.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const oracleReady = existsSync(join(source, 'tools/node_modules/@noble/post-quantum'));
const replyTexts = ['{"delta":"Hel"}', '{"delta":"lo, "}', '{"delta":"w\u00f6rld \u{1F30D}"}'];

let app;
let home;
let endpoint;

before(async () => {
  if (!oracleReady) return;
  const { startOracleEndpoint } = await import(
    pathToFileURL(join(source, 'src/kiv_client/sign/tests/oracle_endpoint.mjs')).href
  );
  endpoint = await startOracleEndpoint({
    sourceDir: source,
    engineId: 'engine-e2e',
    clientPublicKey: ed25519PublicKeyOfSeed(envelopeSeedHex),
    replyTexts,
  });
  home = makeHome();
  const executable = installCopy(home, envelopeSeedFiles);
  app = await startDrivenApp({ executable, env: home.env });
});

after(async () => {
  if (app) await app.stop();
  if (home) home.remove();
  if (endpoint) await endpoint.close();
});

test('a sealed request is posted, streamed back and opened chunk by chunk', { skip: !oracleReady }, async () => {
  const { session } = app;
  const sealed = await session.invoke('kiv_client_encrypt_request', {
    req: {
      engine: endpoint.identity,
      payload: { model: 'm', messages: [{ role: 'user', content: 'hello \u00e9' }], stream: true },
      base_envelope: {
        kiv_version: '1.0',
        alg: 'EdDSA',
        enc: 'none',
        kid: 'client-key',
        recipient: 'quorvel-gateway',
        ts: '2026-01-01T00:00:00Z',
        nonce: 'nonce-e2e',
        payload_hash: '',
      },
      ephemeral_epoch: ' epoch-1 ',
    },
  });
  assert.equal(sealed.ok, true, JSON.stringify(sealed));
  const { envelope, request_envelope: requestEnvelope, client_session: clientSession } = sealed.value;
  assert.equal(typeof clientSession, 'number');
  assert.equal(envelope.e2e.ephemeral_epoch, 'epoch-1');

  // The streamed POST, its events gathered in the page.
  const streamed = await session.postStream({
    url: endpoint.url,
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(envelope),
    requestId: 'e2e-stream-1',
  });
  assert.equal(streamed.ok, true, JSON.stringify(streamed));
  assert.deepEqual(streamed.events[0], { type: 'started', data: { status: 200, contentType: 'application/x-ndjson' } });
  assert.deepEqual(streamed.events.at(-1), { type: 'done' });

  // The engine opened the request: payload, hash and the client's signature all check out.
  const [opened] = endpoint.opened;
  assert.equal(opened.payload_hash_ok, true);
  assert.equal(opened.signature_valid, true);
  assert.equal(opened.has_client_share, true);
  assert.deepEqual(JSON.parse(opened.plaintext).messages[0].content, 'hello \u00e9');

  const text = streamed.events.filter((e) => e.type === 'chunk').map((e) => e.data).join('');
  const lines = text.trim().split('\n').map((l) => JSON.parse(l));
  const serverShare = lines[0].server_share;
  const plain = [];
  for (const { seq, ciphertext } of lines.slice(1)) {
    const out = await session.invoke('kiv_client_decrypt_response_chunk', {
      req: { client_session: clientSession, request_envelope: requestEnvelope, server_share: serverShare, seq, ciphertext },
    });
    assert.equal(out.ok, true, JSON.stringify(out));
    plain.push(Buffer.from(out.value, 'base64url').toString('utf8'));
  }
  assert.deepEqual(plain, replyTexts);

  assert.deepEqual(await session.invoke('kiv_client_active_session_count', {}), { ok: true, value: 1 });
  assert.deepEqual(await session.invoke('kiv_client_free_session', { clientSession }), { ok: true, value: null });
  assert.deepEqual(await session.invoke('kiv_client_active_session_count', {}), { ok: true, value: 0 });
  const afterFree = await session.invoke('kiv_client_decrypt_response_chunk', {
    req: { client_session: clientSession, request_envelope: requestEnvelope, server_share: serverShare, seq: 0, ciphertext: lines[1].ciphertext },
  });
  assert.equal(afterFree.ok, false);
  assert.match(afterFree.error, /unknown client session/);
});

test('a stream cancelled from the page ends with "aborted"', { skip: !oracleReady }, async () => {
  const result = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const shell = window.__QUORVEL_SHELL__;
     shell.invoke('kiv_client_http_post_stream_cancel', { requestId: 'e2e-cancelled' }).then(() =>
       shell.invoke('kiv_client_http_post_stream', {
         req: { url: arguments[0], headers: {}, body: '{}' },
         requestId: 'e2e-cancelled',
         onEvent: shell.createChannel(() => {}),
       }))
       .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
    [endpoint.url],
  );
  assert.equal(result.ok, false);
  assert.match(result.error, /aborted/);
});
