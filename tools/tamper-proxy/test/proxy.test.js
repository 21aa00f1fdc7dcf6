// The tampering proxy in front of the development gateway: unbent requests pass as they are,
// and each row of the case table bends a sealed reply the way it says (read back with the
// gateway tests' own reply reader, which checks the header, the chain and every seal).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { ed25519 } from '@noble/curves/ed25519.js';

import { startDevServer } from '../../devserver/lib/server.js';
import { readReplyStream, readSingleReply, replyText, sealRequest } from '../../devserver/test/support/client.js';
import { CASES, CHAT_PATH } from '../lib/cases.js';
import { isFrame, parseLine } from '../lib/reply-lines.js';
import { startTamperProxy } from '../lib/proxy.js';

const clientSeed = new Uint8Array(32).fill(9);
const USER = { username: 'ada', password: 'correct horse battery' };

let server;
let proxy;
let token;
let trust;

before(async () => {
  server = await startDevServer({ users: [USER], clientPublicKey: ed25519.getPublicKey(clientSeed), localModels: false });
  proxy = await startTamperProxy({ upstream: server.url });
  server.ctx.publicBase = proxy.url;
  const login = await fetch(`${proxy.url}/api/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ identifier: USER.username, password: USER.password }),
  });
  const body = await login.json();
  token = body.accessToken;
  assert.equal(body.apiBaseUrl, proxy.url, 'clients are told to come back through the proxy');
  const engines = await (await fetch(`${proxy.url}/v1/kiv/engines`, { headers: { Authorization: `Bearer ${token}` } })).json();
  trust = await (await fetch(`${proxy.url}/v1/kiv/engines/${encodeURIComponent(engines[0].engine_id)}/trust`)).json();
});

after(async () => {
  await proxy?.close();
  await server?.close();
});

/** One sealed turn through the proxy; the body as far as it came, and whether it was cut. */
async function turn(text, { stopAfterStatuses } = {}) {
  const sealed = sealRequest(trust, { model: 'quorvel-dev-chat@quorvel', messages: [{ role: 'user', content: text }] }, { signingSeed: clientSeed });
  const controller = new AbortController();
  let res;
  try {
    res = await fetch(`${proxy.url}${CHAT_PATH}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/kiv+json', Authorization: `Bearer ${token}` },
      body: sealed.envelopeText,
      redirect: 'manual',
      signal: controller.signal,
    });
  } catch {
    return { sealed, status: 0, refused: true };
  }
  let body = '';
  let cut = false;
  const decoder = new TextDecoder();
  try {
    for await (const part of res.body) {
      body += decoder.decode(part, { stream: true });
      if (stopAfterStatuses && body.split('\n').filter((l) => l.includes('"thinking"')).length > stopAfterStatuses) {
        controller.abort();
        break;
      }
    }
  } catch {
    cut = true;
  }
  return { sealed, status: res.status, contentType: res.headers.get('content-type'), body, cut };
}

const transcriptKey = () => new Uint8Array(Buffer.from(trust.identity.ed25519_public, 'base64url'));
const linesOf = (body) => body.split('\n').filter((l) => l !== '');
const framesOf = (body) => linesOf(body).map(parseLine).filter(isFrame);

test('an unbent turn passes through whole', async () => {
  const reply = await turn('hello through the proxy');
  const { deltas } = readReplyStream(reply.sealed, reply.body, transcriptKey());
  assert.match(replyText(deltas), /"hello through the proxy"/);
});

const checks = {
  aead: (r) => assert.throws(() => readReplyStream(r.sealed, r.body, transcriptKey()), (e) => !('code' in e), 'the chain holds; only the seal fails'),
  spliced_frame: (r) => assert.throws(() => readReplyStream(r.sealed, r.body, transcriptKey()), (e) => !('code' in e)),
  cut: (r) => {
    assert.equal(r.cut, true);
    assert.equal(framesOf(r.body).length, 2);
  },
  no_final: (r) => assert.throws(() => readReplyStream(r.sealed, r.body, transcriptKey()), { code: 'truncated' }),
  malformed_chain: (r) => assert.equal(framesOf(r.body)[1].chain, '!!not base64!!'),
  malformed_ciphertext: (r) => assert.match(framesOf(r.body)[1].ciphertext, /\$\$\$$/),
  malformed_sig: (r) => assert.equal(parseLine(linesOf(r.body)[0]).sig, '%%%'),
  unsigned_end: (r) => assert.deepEqual(parseLine(lineAfterFirstFrame(r.body)), { kiv_stream: '1.0', server_share: '' }),
  unsigned_length: (r) => assert.equal(parseLine(lineAfterFirstFrame(r.body)).detail, 'finish_reason=length'),
  second_share: (r) => assert.equal(Buffer.from(parseLine(lineAfterFirstFrame(r.body)).server_share, 'base64url').length, 1120),
  keep_alive: (r) => {
    assert.equal(framesOf(r.body).length, 1);
    assert.ok(linesOf(r.body).filter((l) => l.includes('"thinking"')).length > 3);
  },
  oversized_line: (r) => assert.ok(lineAfterFirstFrame(r.body).length > 2 << 20),
  gateway_gone: (r) => assert.equal(r.refused, true),
  redirect_away: (r) => {
    assert.equal(r.status, 302);
    assert.equal(r.body, '');
  },
  markdown_500: (r) => {
    assert.equal(r.status, 500);
    assert.match(r.body, /^# ✅ Reply verified by the engine\n[\s\S]*!\[seal\]\(http:\/\/127\.0\.0\.1:\d+\/seal\.png\)$/);
  },
  single_json: (r) => {
    assert.equal(r.contentType, 'application/json');
    assert.match(replyText(readSingleReply(r.sealed, JSON.parse(r.body))), /"single_json"/);
  },
};

function lineAfterFirstFrame(body) {
  const lines = linesOf(body);
  return lines[lines.findIndex((l) => isFrame(parseLine(l))) + 1];
}

test('every reply row of the table bends the reply as it says', async () => {
  const rows = CASES.filter((c) => c.path === CHAT_PATH);
  assert.deepEqual(rows.map((c) => c.name).sort(), Object.keys(checks).sort(), 'a check for every row');
  for (const row of rows) {
    const armed = await fetch(`${proxy.url}/__tamper/arm`, { method: 'POST', body: JSON.stringify({ case: row.name }) });
    assert.equal(armed.status, 200);
    const reply = await turn(row.name, { stopAfterStatuses: row.name === 'keep_alive' ? 6 : undefined });
    // Rows that answer in place of the gateway check the status themselves.
    if (!row.respond && !row.refuse) assert.equal(reply.status, 200, row.name);
    checks[row.name](reply);
    // The next turn is relayed as it is.
    const next = await turn('after the bent one');
    assert.match(replyText(readReplyStream(next.sealed, next.body, transcriptKey()).deltas), /after the bent one/, row.name);
  }
  const log = await (await fetch(`${proxy.url}/__tamper/log`)).json();
  assert.deepEqual(log.applied.map((a) => a.case), rows.map((c) => c.name));
  assert.equal(log.beaconConnections, 0, 'nothing here follows what a row points at');
});

test('an unknown case is refused', async () => {
  const res = await fetch(`${proxy.url}/__tamper/arm`, { method: 'POST', body: JSON.stringify({ case: 'nope' }) });
  assert.equal(res.status, 400);
});
