// A confidential turn against the local development gateway, in the real window: the host
// seals and signs the request with a token from the gateway's sign-in, posts it with the
// streamed POST, and opens every reply frame; the test checks the signed transcript header
// and the hash chain on its own (node:crypto), independently of the server's code. The
// development build points the page at the gateway and the frame marks it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, createPublicKey, verify as verifySignature } from 'node:crypto';
import {
  startAppOnGateway,
  makeHome,
  devServerAvailable,
  startSignedInDevServer,
} from './harness.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const toolsReady = devServerAvailable(source, { bundlesPage: false });

function ed25519PublicKeyObject(raw) {
  return createPublicKey({ key: Buffer.concat([Buffer.from('302a300506032b6570032100', 'hex'), raw]), format: 'der', type: 'spki' });
}

const sha256 = (...parts) => createHash('sha256').update(Buffer.concat(parts.map((p) => Buffer.from(p)))).digest();

/** The page's transcript rules: header signature and nonce, then chain, order and final flag. */
function checkTranscript(lines, { transcriptKey, nonce, engineId, epochId }) {
  const header = lines.find((l) => typeof l.kiv_transcript === 'string');
  assert.ok(header, 'a transcript header');
  assert.equal(lines.indexOf(header), 0, 'the header comes first');
  const canonical = JSON.stringify({
    content_alg: header.content_alg,
    engine_id: header.engine_id,
    epoch_id: header.epoch_id,
    kiv_transcript: header.kiv_transcript,
    request_nonce: header.request_nonce,
  });
  const signed = Buffer.concat([Buffer.from('KIV-RESPONSE-TRANSCRIPT-HEADER-v1'), Buffer.from([0]), Buffer.from(canonical)]);
  assert.ok(verifySignature(null, signed, ed25519PublicKeyObject(transcriptKey), Buffer.from(header.sig, 'base64url')), 'header signature');
  assert.deepEqual([header.request_nonce, header.engine_id, header.epoch_id], [nonce, engineId, epochId]);
  let chain = sha256(signed);
  const frames = lines.filter((l) => l.kiv_stream === '1.0' && typeof l.seq === 'number');
  frames.forEach((frame, i) => {
    assert.equal(frame.seq, i, 'frames in order');
    const seq = Buffer.alloc(8);
    seq.writeBigUInt64BE(BigInt(frame.seq));
    chain = sha256(Buffer.from('KIV-RESPONSE-TRANSCRIPT-FRAME-v1'), Buffer.from([0]), chain, seq, Buffer.from([frame.final ? 1 : 0]), Buffer.from(frame.ciphertext, 'base64url'));
    assert.equal(frame.chain, chain.toString('base64url'), `frame ${i} chain`);
    assert.equal(frame.final === true, i === frames.length - 1, 'only the last frame is final');
  });
  return frames;
}

let app;
let home;
let server;
let token;

before(async () => {
  if (!toolsReady) return;
  ({ server, token } = await startSignedInDevServer(source));
  home = makeHome();
  app = await startAppOnGateway(home, server);
});

after(async () => {
  if (app) await app.stop();
  if (home) home.remove();
  if (server) await server.close();
});

async function trustBundle(token) {
  const engines = await (await fetch(`${server.url}/v1/kiv/engines`, { headers: { Authorization: `Bearer ${token}` } })).json();
  const res = await fetch(`${server.url}/v1/kiv/engines/${encodeURIComponent(engines[0].engine_id)}/trust`);
  return res.json();
}

/** Seals a one-message request in the host and posts it with the streamed POST; returns the events. */
async function hostTurn(text, { token, bundle, fault }) {
  const { session } = app;
  const sealed = await session.invoke('kiv_client_encrypt_request', {
    req: {
      engine: {
        engine_id: bundle.engine_id,
        kex: bundle.hybrid.kex,
        mlkem_encapsulation_key: bundle.hybrid.mlkem_encapsulation_key,
        x25519_public: bundle.hybrid.x25519_public,
        ed25519_public: bundle.identity.ed25519_public,
      },
      payload: { model: 'quorvel-dev-chat@quorvel', messages: [{ role: 'user', content: text }], max_tokens: 512 },
      base_envelope: {
        kiv_version: '1.0',
        alg: 'EdDSA',
        enc: 'none',
        kid: 'iwll-dqwnlixzo',
        recipient: 'quorvel-gateway',
        ts: new Date().toISOString(),
        nonce: crypto.randomUUID(),
        payload_hash: '',
      },
      ephemeral_epoch: bundle.epoch_id,
    },
  });
  assert.equal(sealed.ok, true, JSON.stringify(sealed));
  const headers = { 'Content-Type': 'application/kiv+json', Authorization: `Bearer ${token}` };
  if (fault) headers['X-Devserver-Fault'] = fault;
  const streamed = await session.postStream({
    url: `${server.url}/v1/kiv/chat/completions`,
    headers,
    body: JSON.stringify(sealed.value.envelope),
    requestId: `devserver-${crypto.randomUUID()}`,
  });
  return { sealed: sealed.value, streamed };
}

/** The complete JSON lines of a reply (a line cut off mid-way is left out). */
function linesOf(events) {
  const text = events.filter((e) => e.type === 'chunk').map((e) => e.data).join('');
  const out = [];
  for (const line of text.split('\n')) {
    try {
      if (line.trim()) out.push(JSON.parse(line));
    } catch {
      // cut off
    }
  }
  return out;
}

test('the development build talks to the local gateway and the frame marks it', { skip: !toolsReady }, async () => {
  const settings = await app.session.execute('return window.__QUORVEL_HOST_SETTINGS__;');
  assert.equal(settings.apiBase, server.url);
  assert.equal(settings.release, false);
  assert.equal(settings.requireLocalQuote, false);
  await app.session.waitFor('return !!document.querySelector("[data-testid=development-gateway-marker]")');
  const text = await app.session.execute('return document.querySelector("[data-testid=development-gateway-marker]").textContent;');
  assert.match(text, /development engine, not hardware-attested/);
  assert.match(text, new RegExp(new URL(server.url).host.replace(/\./g, '\\.')));
});

test('a sealed turn: posted by the host, streamed, transcript checked, opened frame by frame', { skip: !toolsReady }, async () => {
  const bundle = await trustBundle(token);
  const { sealed, streamed } = await hostTurn('hello from the window', { token, bundle });
  assert.equal(streamed.ok, true, JSON.stringify(streamed).slice(0, 500));
  assert.deepEqual(streamed.events[0], { type: 'started', data: { status: 200, contentType: 'application/kiv+json-stream' } });
  assert.deepEqual(streamed.events.at(-1), { type: 'done' });

  const lines = linesOf(streamed.events);
  const frames = checkTranscript(lines, {
    transcriptKey: Buffer.from(bundle.identity.ed25519_public, 'base64url'),
    nonce: sealed.envelope.nonce,
    engineId: bundle.engine_id,
    epochId: bundle.epoch_id,
  });
  const serverShare = lines.find((l) => typeof l.server_share === 'string').server_share;
  let reply = '';
  for (const { seq, ciphertext } of frames) {
    const out = await app.session.invoke('kiv_client_decrypt_response_chunk', {
      req: { client_session: sealed.client_session, request_envelope: sealed.request_envelope, server_share: serverShare, seq, ciphertext },
    });
    assert.equal(out.ok, true, JSON.stringify(out));
    const record = JSON.parse(Buffer.from(out.value, 'base64url').toString('utf8'));
    reply += record.choices[0].delta.content ?? '';
  }
  assert.match(reply, /local development engine/);
  assert.match(reply, /"hello from the window"/);
  assert.deepEqual(await app.session.invoke('kiv_client_free_session', { clientSession: sealed.client_session }), { ok: true, value: null });
});

test('fault switches reach through the host: draining, a cut stream, a broken chain', { skip: !toolsReady }, async () => {
  const bundle = await trustBundle(token);

  const draining = await hostTurn('x', { token, bundle, fault: 'draining' });
  assert.equal(draining.streamed.events[0].data.status, 502);
  assert.match(linesOf(draining.streamed.events).map((l) => JSON.stringify(l)).join(''), /session_draining/);

  const cut = await hostTurn('x', { token, bundle, fault: 'cut:1' });
  const cutFrames = linesOf(cut.streamed.events).filter((l) => typeof l.seq === 'number');
  assert.ok(cutFrames.every((f) => f.final !== true), 'no final frame after a cut');

  const broken = await hostTurn('x', { token, bundle, fault: 'broken_chain' });
  assert.equal(broken.streamed.ok, true);
  assert.throws(
    () =>
      checkTranscript(linesOf(broken.streamed.events), {
        transcriptKey: Buffer.from(bundle.identity.ed25519_public, 'base64url'),
        nonce: broken.sealed.envelope.nonce,
        engineId: bundle.engine_id,
        epochId: bundle.epoch_id,
      }),
    /frame 1 chain/,
  );
});
