// The development server against its own client: endpoints and their error bodies (one
// table), a sealed turn end to end, and the reply under each fault switch.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ed25519 } from '@noble/curves/ed25519.js';
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { hexToBytes } from '@noble/hashes/utils.js';

import * as b64u from '../../kiv-oracle/lib/base64url.js';
import { DEVELOPMENT_TRUST, startDevServer } from '../lib/server.js';
import { TranscriptError, readReplyStream, readSingleReply, replyText, sealRequest } from './support/client.js';

const clientSeed = hexToBytes('9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60');
const USER = { username: 'ada', password: 'correct horse battery' };

let server;
let token;

async function call(path, { method = 'GET', body, headers = {}, auth = true } = {}) {
  const res = await fetch(`${server.url}${path}`, {
    method,
    headers: {
      ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}),
      ...(auth && token ? { Authorization: `Bearer ${token}` } : {}),
      ...headers,
    },
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
  // A body the server cuts off is kept as far as it came.
  let text = '';
  let cut = false;
  const decoder = new TextDecoder();
  try {
    for await (const part of res.body ?? []) text += decoder.decode(part, { stream: true });
  } catch {
    cut = true;
  }
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    // not JSON
  }
  return { status: res.status, json, text, cut, headers: res.headers };
}

async function sealedTurn(userText, { headers = {}, meta = {}, bundle } = {}) {
  const trust = bundle ?? (await call(`/v1/kiv/engines/${server.ctx.keys.engineId}/trust`)).json;
  const sealed = sealRequest(trust, { model: 'quorvel-dev-chat@quorvel', messages: [{ role: 'user', content: userText }] }, { signingSeed: clientSeed, meta });
  const reply = await call('/v1/kiv/chat/completions', { method: 'POST', body: sealed.envelopeText, headers: { 'Content-Type': 'application/kiv+json', ...headers } });
  return { sealed, reply, trust };
}

before(async () => {
  server = await startDevServer({ users: [USER], clientPublicKey: ed25519.getPublicKey(clientSeed) });
  const login = await call('/api/auth/login', { method: 'POST', body: { identifier: USER.username, password: USER.password }, auth: false });
  token = login.json.accessToken;
});

after(() => server.close());

test('endpoints and their error bodies', async () => {
  const engine = server.ctx.keys.engineId;
  const table = [
    { name: 'config without sign-in', path: '/api/config', auth: false, status: 200, has: 'chatHistoryTtlDays' },
    { name: 'auth config', path: '/api/auth/config', auth: false, status: 200, has: 'csrfToken' },
    { name: 'me signed out', path: '/api/auth/me', auth: false, status: 401, error: 'unauthorized' },
    { name: 'me', path: '/api/auth/me', status: 200, has: 'apiBaseUrl' },
    { name: 'bad password', path: '/api/auth/login', method: 'POST', body: { identifier: 'ada', password: 'nope' }, auth: false, status: 401, error: 'invalid_credentials' },
    { name: 'login without identifier', path: '/api/auth/login', method: 'POST', body: { password: 'x' }, auth: false, status: 400, error: 'identifier_required' },
    { name: 'refresh with unknown token', path: '/api/auth/refresh', method: 'POST', body: { refreshToken: 'nope' }, auth: false, status: 401, error: 'session_invalid' },
    { name: 'register short password', path: '/api/auth/register', method: 'POST', body: { username: 'bob', password: 'short' }, auth: false, status: 400, error: 'invalid_password:at least 8 characters' },
    { name: 'register taken name', path: '/api/auth/register', method: 'POST', body: { username: 'ada', password: 'long enough pw' }, auth: false, status: 409, error: 'username_taken' },
    { name: 'logout', path: '/api/auth/logout', method: 'POST', status: 200, has: 'ok' },
    { name: 'engines signed out', path: '/v1/kiv/engines', auth: false, status: 401, error: 'unauthorized' },
    { name: 'engines', path: '/v1/kiv/engines', status: 200, isArray: true },
    { name: 'trust of unknown engine', path: '/v1/kiv/engines/nope/trust', status: 404, error: 'not_found' },
    { name: 'trust', path: `/v1/kiv/engines/${engine}/trust`, status: 200, has: 'attestation' },
    { name: 'trust, no epoch', path: `/v1/kiv/engines/${engine}/trust`, headers: { 'X-Devserver-Fault': 'no_epoch' }, status: 404, error: 'no_epoch' },
    { name: 'trust, unhealthy', path: `/v1/kiv/engines/${engine}/trust?devserverFault=unhealthy`, status: 503, error: 'unhealthy' },
    { name: 'challenge with a bad nonce', path: `/v1/kiv/engines/${engine}/challenge`, method: 'POST', body: { nonce_b64: 'abc' }, status: 400, error: 'invalid_request' },
    { name: 'platform attestation with a bad nonce', path: '/v1/platform/attestation', method: 'POST', body: { nonce: 'XYZ' }, status: 400, error: 'invalid_request' },
    { name: 'models', path: '/v1/models', status: 200, has: 'data' },
    { name: 'scheduled tasks', path: '/v1/scheduled-tasks', status: 200, has: 'tasks' },
    { name: 'scheduled tasks signed out', path: '/v1/scheduled-tasks', auth: false, status: 401, error: 'unauthorized' },
    { name: 'mcp catalog', path: '/v1/mcp/catalog', status: 404, error: 'not_found' },
    { name: 'unknown path', path: '/api/nothing-here', status: 404, error: 'not_found' },
    { name: 'wrong method', path: '/api/config', method: 'DELETE', status: 405, error: 'method_not_allowed' },
    { name: 'unknown fault name', path: '/api/config', headers: { 'X-Devserver-Fault': 'nonsense' }, status: 400, error: 'invalid_request' },
    { name: '429 switch', path: '/api/auth/me', headers: { 'X-Devserver-Fault': 'rate_limited' }, status: 429, error: 'concurrent_limit' },
    { name: 'search', path: '/api/search', method: 'POST', body: { query: 'tea' }, status: 200, has: 'results' },
    { name: 'search without a query', path: '/api/search', method: 'POST', body: {}, status: 400, error: 'invalid_request' },
    { name: 'search signed out', path: '/api/search', method: 'POST', body: { query: 'tea' }, auth: false, status: 401, error: 'unauthorized' },
    { name: 'orchestrated search', path: '/api/search/orchestrate', method: 'POST', body: { mode: 'expert', userText: 'tea' }, status: 200, has: 'contextMarkdown' },
    { name: 'orchestrator quota refusal', path: '/api/search/orchestrate', method: 'POST', body: { mode: 'research', userText: 'tea' }, headers: { 'X-Devserver-Fault': 'research_quota_exceeded' }, status: 429, error: 'research_quota_exceeded' },
    { name: 'research admission', path: '/api/search/admit', method: 'POST', body: { mode: 'research' }, status: 200, has: 'quota' },
    { name: 'fetch-url of a private address', path: '/api/tools/fetch-url', method: 'POST', body: { url: 'http://127.0.0.1/' }, status: 200, has: 'error' },
    { name: 'agent teams consume', path: '/api/agent-teams/consume', method: 'POST', body: { send_id: 'a', worker_count: 3, concurrent_slots: 3 }, status: 200, has: 'status' },
    { name: 'agent teams over the worker cap', path: '/api/agent-teams/consume', method: 'POST', body: { send_id: 'b', worker_count: 9, concurrent_slots: 3 }, status: 403, error: 'agent_teams_worker_cap_exceeded' },
    { name: 'skills', path: '/v1/skills?offset=0&limit=20', status: 200, has: 'skills' },
    { name: 'unknown skill', path: '/v1/skills/nope', status: 404, error: 'not_found' },
    { name: 'skill without title', path: '/v1/skills', method: 'POST', body: { steps: [] }, status: 400, error: 'invalid_request' },
    { name: 'billing status', path: '/api/billing/stripe', status: 200, has: 'configured' },
    { name: 'checkout', path: '/api/billing/checkout', method: 'POST', body: { plan: 'pro' }, status: 200, has: 'url' },
    { name: 'portal without a subscription', path: '/api/billing/portal', method: 'POST', status: 400, error: 'portal_requires_customer' },
    { name: 'attested API keys', path: '/api/zentora/keys', status: 200, has: 'keys' },
    { name: 'mint a key', path: '/api/zentora/keys', method: 'POST', body: { label: 'x' }, status: 200, has: 'apiKey' },
    { name: 'mint a key without a label', path: '/api/zentora/keys', method: 'POST', body: { label: ' ' }, status: 400, error: 'label_required' },
    { name: 'revoke a key that is not there', path: '/api/zentora/keys/key_none/revoke', method: 'POST', body: {}, status: 404, error: 'key_not_found' },
    { name: 'keys signed out', path: '/api/zentora/keys', auth: false, status: 401, error: 'unauthorized' },
    { name: 'agent teams quota', path: '/api/agent-teams/quota', status: 200, has: 'mode' },
    { name: 'guard config', path: '/api/guard/config', auth: false, status: 200, has: 'guardConfigured' },
    { name: 'chat signed out', path: '/v1/kiv/chat/completions', method: 'POST', body: '{}', auth: false, status: 401, error: 'unauthorized' },
    { name: 'chat, not an envelope', path: '/v1/kiv/chat/completions', method: 'POST', body: 'nope', status: 400, error: 'invalid_envelope' },
  ];
  for (const row of table) {
    const got = await call(row.path, row);
    assert.equal(got.status, row.status, `${row.name}: ${got.text}`);
    if (row.error) assert.equal(got.json?.error, row.error, row.name);
    if (row.has) assert.ok(got.json && row.has in got.json, `${row.name}: ${got.text}`);
    if (row.isArray) assert.ok(Array.isArray(got.json), row.name);
    assert.match(got.headers.get('content-type') ?? '', /application\/json/, row.name);
  }
});

test('registration: verification code, then sign-in', async () => {
  const reg = await call('/api/auth/register', { method: 'POST', body: { username: 'newcomer', password: 'a fine password' }, auth: false });
  assert.equal(reg.status, 200, reg.text);
  const early = await call('/api/auth/login', { method: 'POST', body: { identifier: 'newcomer', password: 'a fine password' }, auth: false });
  assert.deepEqual([early.status, early.json.error, early.json.userId], [403, 'verification_required', reg.json.userId]);
  const wrong = await call('/api/auth/verify', { method: 'POST', body: { userId: reg.json.userId, code: 'x' }, auth: false });
  assert.deepEqual([wrong.status, wrong.json.error], [400, 'code_invalid']);
  const { code } = (await call('/__devserver/verification-code/newcomer')).json;
  const verified = await call('/api/auth/verify', { method: 'POST', body: { userId: reg.json.userId, code }, auth: false });
  assert.equal(verified.status, 200);
  assert.equal(verified.json.apiBaseUrl, server.url);
  const me = await call('/api/auth/me', { headers: { Authorization: `Bearer ${verified.json.accessToken}` } });
  assert.equal(me.json.username, 'newcomer');
  assert.equal(me.json.verificationStatus, 'verified');
});

test('skills: publish, update with history, list, delete', async () => {
  const created = await call('/v1/skills', { method: 'POST', body: { title: 'Summarise', description: 'short', steps: ['read', 'write'] } });
  assert.equal(created.status, 200, created.text);
  const id = created.json.skill.id;
  const updated = await call(`/v1/skills/${id}`, { method: 'PUT', body: { title: 'Summarise well', steps: ['read'] } });
  assert.equal(updated.json.skill.semver, '1.0.1');
  assert.equal((await call(`/v1/skills/${id}/history`)).json.history.length, 2);
  const read = await call(`/v1/skills/${id}`);
  const again = await call(`/v1/skills/${id}`);
  assert.deepEqual(
    ['Limit', 'Used', 'Remaining'].map((h) => again.headers.get(`X-Skill-Detail-Quota-${h}`)),
    ['50', String(Number(read.headers.get('X-Skill-Detail-Quota-Used')) + 1), String(50 - Number(read.headers.get('X-Skill-Detail-Quota-Used')) - 1)],
  );
  assert.equal((await call(`/v1/skills/${id}`, { auth: false })).headers.get('X-Skill-Detail-Quota-Limit'), null);
  const listed = await call('/v1/skills?q=well');
  assert.deepEqual([listed.json.total, listed.json.skills[0].id], [1, id]);
  assert.equal(listed.json.skills[0].steps, undefined, 'the list carries no steps');
  assert.equal((await call(`/v1/skills/${id}`, { method: 'DELETE' })).status, 200);
  assert.equal((await call(`/v1/skills/${id}`)).status, 404);
});

test('scheduled tasks: each run is its own task and completes once it is due', async () => {
  const body = (scheduledAt) => ({
    chatId: 'c1',
    task: { id: 'research-digest', title: 'Research digest' },
    contextMessages: [{ role: 'user', content: 'hi' }],
    scheduledAt,
  });
  const later = await call('/v1/scheduled-tasks', { method: 'POST', body: body(Date.now() + 3_600_000) });
  const due = await call('/v1/scheduled-tasks', { method: 'POST', body: body(Date.now() - 1) });
  assert.equal(due.status, 200, due.text);
  assert.notEqual(later.json.task.id, due.json.task.id, 'two runs of one definition are two tasks');
  assert.equal(due.json.task.status, 'pending');
  const byId = new Map((await call('/v1/scheduled-tasks')).json.tasks.map((t) => [t.id, t]));
  assert.equal(byId.get(later.json.task.id).status, 'pending');
  const done = byId.get(due.json.task.id);
  assert.equal(done.status, 'completed');
  assert.equal(done.resultContent, 'Result of "Research digest" over 1 context message(s).');
  assert.equal(done.contextMessages, undefined, 'context stays on the server');
  const patched = await call(`/v1/scheduled-tasks/${encodeURIComponent(later.json.task.id)}`, { method: 'PATCH', body: { contextMessages: [] } });
  assert.equal(patched.status, 200);
});

test('the scripted reply names the pictures of the last user message', async () => {
  const { picturesOfLastUserMessage } = await import('../lib/engine/scripted-replies.js');
  const png = Buffer.alloc(33);
  png.writeUInt32BE(0x89504e47, 0);
  png.writeUInt32BE(1536, 16);
  png.writeUInt32BE(768, 20);
  const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc0, 0, 17, 8, 0, 3, 0, 6, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
  const url = (mime, bytes) => ({ type: 'image_url', image_url: { url: `data:${mime};base64,${bytes.toString('base64')}` } });
  assert.deepEqual(
    picturesOfLastUserMessage([{ role: 'user', content: [{ type: 'text', text: 'x' }, url('image/png', png), url('image/jpeg', jpeg)] }]),
    ['image/png 1536×768', 'image/jpeg 6×3'],
  );
  assert.deepEqual(picturesOfLastUserMessage([{ role: 'user', content: 'text only' }]), []);
});

test('refresh rotates the refresh token', async () => {
  const login = await call('/api/auth/login', { method: 'POST', body: { identifier: 'ada', password: USER.password }, auth: false });
  const first = await call('/api/auth/refresh', { method: 'POST', body: { refreshToken: login.json.refreshToken }, auth: false });
  assert.equal(first.status, 200);
  assert.equal(first.json.accessToken.split('.').length, 3);
  const exp = JSON.parse(Buffer.from(first.json.accessToken.split('.')[1], 'base64url')).exp;
  assert.ok(exp * 1000 > Date.now());
  const again = await call('/api/auth/refresh', { method: 'POST', body: { refreshToken: login.json.refreshToken }, auth: false });
  assert.equal(again.status, 401);
});

test('the trust bundle carries a development quote under the development key', async () => {
  const bundle = (await call(`/v1/kiv/engines/${server.ctx.keys.engineId}/trust`)).json;
  const quote = b64u.decode(bundle.attestation.cpu_tee.quote);
  const body = quote.subarray(0, quote.length - 32);
  assert.deepEqual(quote.subarray(quote.length - 32), hmac(sha256, new TextEncoder().encode(DEVELOPMENT_TRUST.mockQuoteKey), body));
  const claims = JSON.parse(new TextDecoder().decode(body));
  assert.equal(claims.kind, 'tdx');
  assert.equal(claims.epoch.epoch_id, bundle.epoch_id);
  assert.equal(claims.epoch.mlkem_encapsulation_key, bundle.hybrid.mlkem_encapsulation_key);
  assert.equal(b64u.decode(bundle.hybrid.mlkem_encapsulation_key).length, 1184);

  const manifest = await fetch(`${server.url}/v1/platform/binaries/manifest`).then((r) => r.arrayBuffer());
  const sig = (await call('/v1/platform/binaries/manifest.sig')).text.trim();
  assert.match(sig, /^[0-9a-f]{128}$/);
  assert.ok(ed25519.verify(hexToBytes(sig), new Uint8Array(manifest), hexToBytes(DEVELOPMENT_TRUST.platformBinariesPublicKeyHex)));
  const parsed = JSON.parse(Buffer.from(manifest).toString('utf8'));
  assert.equal(parsed.components.engine.active[0].binarySha256, bundle.attestation.engine.binary_sha256);
});

test('the challenge binds the nonce and the epoch keys into REPORT_DATA', async () => {
  const nonce = b64u.encode(new Uint8Array(32).fill(9));
  const reply = await call(`/v1/kiv/engines/${server.ctx.keys.engineId}/challenge`, { method: 'POST', body: { nonce_b64: nonce, epoch_id: server.ctx.epochs.current.id } });
  assert.equal(reply.status, 200, reply.text);
  assert.equal(reply.json.challenge_nonce_b64, nonce);
  const wrapper = JSON.parse(Buffer.from(reply.json.cpu.quote_b64, 'base64url').toString('utf8'));
  const report = b64u.decode(wrapper.report_b64);
  assert.deepEqual(report.subarray(80, 144), b64u.decode(wrapper.report_data_b64));
  const stale = await call(`/v1/kiv/engines/${server.ctx.keys.engineId}/challenge`, { method: 'POST', body: { nonce_b64: nonce, epoch_id: 'epoch-0' } });
  assert.deepEqual([stale.status, stale.json.error], [409, 'epoch_mismatch']);
});

describe('a sealed turn', () => {
  test('is opened by the engine and answered with a signed, chained, sealed stream', async () => {
    const { sealed, reply, trust } = await sealedTurn('hello engine');
    assert.equal(reply.status, 200, reply.text);
    assert.equal(reply.headers.get('content-type'), 'application/kiv+json-stream');
    const { deltas, statuses, header } = readReplyStream(sealed, reply.text, b64u.decode(trust.identity.ed25519_public));
    assert.deepEqual(statuses, ['thinking', 'streaming']);
    assert.equal(header.epoch_id, trust.epoch_id);
    assert.ok(deltas.length > 5, 'streamed in several frames');
    const text = replyText(deltas);
    assert.match(text, /local development engine/);
    assert.match(text, /Messages in the request: 1/);
    assert.match(text, /"hello engine"/);
    assert.equal(deltas.at(-1).choices[0].finish_reason, 'stop');
  });

  test('leaves the whole last user message in the engine log', async () => {
    const long = `${'a long message '.repeat(30)}END`;
    await sealedTurn(long);
    const log = await call('/__devserver/engine-log');
    assert.equal(log.status, 200);
    const entry = log.json.entries.at(-1);
    assert.equal(entry.lastUserText, long);
    assert.equal(entry.pictures, 0);
  });

  test('"/think" adds thinking text and "search: ..." asks for a tool call', async () => {
    const trustKey = async () => b64u.decode((await call(`/v1/kiv/engines/${server.ctx.keys.engineId}/trust`)).json.identity.ed25519_public);
    const think = await sealedTurn('/think why is the sky blue');
    const thought = readReplyStream(think.sealed, think.reply.text, await trustKey());
    assert.ok(replyText(thought.deltas, 'reasoning').length > 0);
    const search = await sealedTurn('search: confidential computing');
    const { deltas } = readReplyStream(search.sealed, search.reply.text, await trustKey());
    const args = deltas.flatMap((d) => d.choices[0].delta.tool_calls ?? []).map((c) => c.function.arguments).join('');
    assert.deepEqual(JSON.parse(args), { query: 'confidential computing' });
    assert.equal(deltas.at(-1).choices[0].finish_reason, 'tool_calls');
  });

  test('task calls get short answers: a title and follow-up questions', async () => {
    const title = await sealedTurn('Plan a trip to the mountains', { meta: { conversation_id: 'task-title:c1' } });
    const key = b64u.decode(title.trust.identity.ed25519_public);
    assert.equal(replyText(readReplyStream(title.sealed, title.reply.text, key).deltas), 'Plan a trip to the mountains');
    // The page's own title prompt: the title is the user's words, not the prompt's frame.
    const framed = await sealedTurn('Transcript:\n\nUser: Hello! Can you plan a trip?\n\nAssistant: Sure.\n\nTitle:', {
      meta: { conversation_id: 'task-title:c2' },
    });
    assert.equal(replyText(readReplyStream(framed.sealed, framed.reply.text, key).deltas), 'Hello! Can you plan a trip?');
    const follow = await sealedTurn('x', { meta: { conversation_id: 'task-followups:c1' } });
    assert.ok(Array.isArray(JSON.parse(replyText(readReplyStream(follow.sealed, follow.reply.text, key).deltas)).questions));
  });

  test('a request with a bad signature, a foreign key id or a tampered body is refused', async () => {
    const trust = (await call(`/v1/kiv/engines/${server.ctx.keys.engineId}/trust`)).json;
    const payload = { model: 'm', messages: [{ role: 'user', content: 'x' }] };
    const cases = [
      { name: 'unsigned', sealed: sealRequest(trust, payload), status: 401, error: 'invalid_signature' },
      { name: 'other signer', sealed: sealRequest(trust, payload, { signingSeed: new Uint8Array(32).fill(1) }), status: 401, error: 'invalid_signature' },
      { name: 'unknown kid', sealed: sealRequest(trust, payload, { signingSeed: clientSeed, kid: 'other' }), status: 401, error: 'unknown_kid' },
      {
        name: 'signed, but the payload hash is not the payload\'s',
        sealed: sealRequest(trust, payload, { signingSeed: clientSeed, payloadHash: b64u.encode(new Uint8Array(32)) }),
        status: 400,
        error: 'payload_hash_mismatch',
      },
    ];
    const tampered = sealRequest(trust, payload, { signingSeed: clientSeed });
    const env = JSON.parse(tampered.envelopeText);
    env.ciphertext = b64u.encode(b64u.decode(env.ciphertext).map((b, i) => (i === 0 ? b ^ 1 : b)));
    cases.push({ name: 'tampered ciphertext', sealed: { envelopeText: JSON.stringify(env) }, status: 400, error: 'decrypt_failed' });
    const unknownEpoch = JSON.parse(sealRequest(trust, payload, { signingSeed: clientSeed }).envelopeText);
    unknownEpoch.e2e.ephemeral_epoch = 'epoch-99';
    cases.push({ name: 'unknown epoch', sealed: { envelopeText: JSON.stringify(unknownEpoch) }, status: 409, error: 'epoch_unknown' });
    for (const c of cases) {
      const got = await call('/v1/kiv/chat/completions', { method: 'POST', body: c.sealed.envelopeText });
      assert.deepEqual([got.status, got.json?.error], [c.status, c.error], c.name);
    }
  });
});

describe('fault switches', () => {
  const errorCases = [
    ['unauthorized', 401, 'unauthorized'],
    ['rate_limited', 429, 'concurrent_limit'],
    ['draining', 502, 'session_draining'],
    ['decrypt_failed', 400, 'decrypt_failed'],
    ['body_too_large', 413, 'body_too_large'],
    ['no_engine', 503, 'no_engine'],
    ['engine_timeout', 504, 'engine_timeout'],
    ['invalid_signature', 401, 'invalid_signature'],
  ];
  test('error replies, by header and by message text', async () => {
    for (const [fault, status, error] of errorCases) {
      const byHeader = await sealedTurn('hi', { headers: { 'X-Devserver-Fault': fault } });
      assert.deepEqual([byHeader.reply.status, byHeader.reply.json?.error], [status, error], `header ${fault}`);
      const byMessage = await sealedTurn(`/fault ${fault}`);
      assert.deepEqual([byMessage.reply.status, byMessage.reply.json?.error], [status, error], `message ${fault}`);
    }
    const rate = await sealedTurn('hi', { headers: { 'X-Devserver-Fault': 'rate_limited' } });
    assert.equal(rate.reply.json.maxInFlight, 1);
  });

  const streamCases = [
    ['bad_transcript_signature', 'invalid_header_signature'],
    ['wrong_request_nonce', 'request_mismatch'],
    ['broken_chain', 'chain_mismatch'],
    ['out_of_order', 'out_of_order'],
    ['after_final', 'after_final'],
    ['no_final', 'truncated'],
    ['frame_before_header', 'transcript_header_missing'],
    ['cut', 'truncated'],
  ];
  test('transcript faults are caught by the reader', async () => {
    for (const [fault, code] of streamCases) {
      const { sealed, reply, trust } = await sealedTurn('hello', { headers: { 'X-Devserver-Fault': fault } });
      assert.throws(
        () => readReplyStream(sealed, reply.text, b64u.decode(trust.identity.ed25519_public)),
        (err) => err instanceof TranscriptError && err.code === code,
        fault,
      );
      assert.equal(reply.cut, fault === 'cut', `${fault}: connection dropped`);
    }
  });

  test('a bad chunk tag fails the frame, a malformed line is skipped', async () => {
    const bad = await sealedTurn('hello', { headers: { 'X-Devserver-Fault': 'bad_chunk_tag' } });
    const key = b64u.decode(bad.trust.identity.ed25519_public);
    assert.throws(() => readReplyStream(bad.sealed, bad.reply.text, key), /invalid tag/);
    const malformed = await sealedTurn('hello', { headers: { 'X-Devserver-Fault': 'malformed_line' } });
    assert.match(malformed.reply.text, /this line is not JSON/);
    assert.match(replyText(readReplyStream(malformed.sealed, malformed.reply.text, key).deltas), /development engine/);
  });

  test('single JSON reply and empty reply', async () => {
    const single = await sealedTurn('hello', { headers: { 'X-Devserver-Fault': 'single_json' } });
    assert.match(single.reply.headers.get('content-type'), /application\/json/);
    assert.match(replyText(readSingleReply(single.sealed, single.reply.json)), /development engine/);
    const empty = await sealedTurn('hello', { headers: { 'X-Devserver-Fault': 'empty' } });
    const { deltas } = readReplyStream(empty.sealed, empty.reply.text, b64u.decode(empty.trust.identity.ed25519_public));
    assert.equal(replyText(deltas), '');
  });

  test('epoch rotation refuses the old epoch once; the new bundle works', async () => {
    const before = (await call(`/v1/kiv/engines/${server.ctx.keys.engineId}/trust`)).json;
    const rotated = await sealedTurn('hello', { headers: { 'X-Devserver-Fault': 'epoch_rotation' }, bundle: before });
    assert.deepEqual([rotated.reply.status, rotated.reply.json.error], [409, 'epoch_expired']);
    const fresh = (await call(`/v1/kiv/engines/${server.ctx.keys.engineId}/trust`)).json;
    assert.notEqual(fresh.epoch_id, before.epoch_id);
    const ok = await sealedTurn('hello', { bundle: fresh });
    assert.equal(ok.reply.status, 200);
  });

  test('an armed fault hits the next request of its path only', async () => {
    const arm = await call('/__devserver/faults', { method: 'POST', body: { fault: 'draining', path: '/v1/kiv/chat/completions', count: 1 } });
    assert.equal(arm.status, 200);
    assert.equal((await call('/api/config')).status, 200);
    assert.equal((await sealedTurn('one')).reply.status, 502);
    assert.equal((await sealedTurn('two')).reply.status, 200);
  });

  test('armed faults are listed until taken, and disarmed all at once', async () => {
    const arm = (fault, count) =>
      call('/__devserver/faults', { method: 'POST', body: { fault, path: '/v1/kiv/chat/completions', count } });
    await arm('stall:0', 1);
    await arm('draining', 2);
    assert.deepEqual((await call('/__devserver/faults')).json.armed, [
      { fault: 'stall:0', path: '/v1/kiv/chat/completions', left: 1 },
      { fault: 'draining', path: '/v1/kiv/chat/completions', left: 2 },
    ]);
    assert.equal((await call('/__devserver/faults', { method: 'DELETE' })).status, 200);
    assert.deepEqual((await call('/__devserver/faults')).json.armed, []);
    assert.equal((await sealedTurn('after the clear')).reply.status, 200);
  });

  test('a stall sends the head and the first frame, then nothing until the client leaves', async () => {
    const trust = (await call(`/v1/kiv/engines/${server.ctx.keys.engineId}/trust`)).json;
    const sealed = sealRequest(trust, { model: 'm', messages: [{ role: 'user', content: 'x' }] }, { signingSeed: clientSeed });
    const controller = new AbortController();
    const res = await fetch(`${server.url}/v1/kiv/chat/completions`, {
      method: 'POST',
      body: sealed.envelopeText,
      headers: { Authorization: `Bearer ${token}`, 'X-Devserver-Fault': 'stall:1' },
      signal: controller.signal,
    });
    assert.equal(res.status, 200);
    const reader = res.body.getReader();
    let text = '';
    while (!/"seq":0/.test(text)) text += new TextDecoder().decode((await reader.read()).value);
    controller.abort();
    await assert.rejects(reader.read());
    assert.doesNotMatch(text, /"seq":1/);
  });
});

test('accounts survive a restart with a state folder', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'devserver-state-'));
  try {
    const first = await startDevServer({ stateDir: dir, users: [{ username: 'kept', password: 'kept password' }] });
    const engineKey = first.ctx.keys.identityPublic;
    await first.close();
    const second = await startDevServer({ stateDir: dir });
    try {
      assert.equal(second.ctx.keys.identityPublic, engineKey);
      const res = await fetch(`${second.url}/api/auth/login`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ identifier: 'kept', password: 'kept password' }),
      });
      assert.equal(res.status, 200);
    } finally {
      await second.close();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

describe('local model forwarding', () => {

  async function fakeModelServer(kind) {
    const seen = [];
    const srv = createServer((req, res) => {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        if (kind === 'ollama' && req.url === '/api/tags') return res.end(JSON.stringify({ models: [{ name: 'llama-local' }] }));
        if (kind === 'openai' && req.url === '/v1/models') return res.end(JSON.stringify({ data: [{ id: 'qwen-local' }] }));
        if (kind === 'ollama' && req.url === '/api/chat') {
          seen.push(JSON.parse(body));
          res.write(`${JSON.stringify({ message: { thinking: 'hmm' } })}\n`);
          res.write(`${JSON.stringify({ message: { content: 'Hello ' } })}\n`);
          res.end(`${JSON.stringify({ message: { content: 'from Ollama' }, done: true, done_reason: 'stop' })}\n`);
          return undefined;
        }
        if (kind === 'openai' && req.url === '/v1/chat/completions') {
          seen.push(JSON.parse(body));
          res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: 'Hello ' } }] })}\n\n`);
          res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: 'from vLLM' }, finish_reason: 'stop' }] })}\n\n`);
          res.end('data: [DONE]\n\n');
          return undefined;
        }
        res.writeHead(404).end();
        return undefined;
      });
    });
    await new Promise((r) => srv.listen(0, '127.0.0.1', r));
    return { base: `http://127.0.0.1:${srv.address().port}`, seen, close: () => new Promise((r) => srv.close(r)) };
  }

  for (const [kind, expected, model] of [['ollama', 'Hello from Ollama', 'llama-local'], ['openai', 'Hello from vLLM', 'qwen-local']]) {
    test(`a ${kind}-style server gets the decrypted messages and its answer is sealed`, async () => {
      const fake = await fakeModelServer(kind);
      const local = await startDevServer({ users: [USER], localModels: [fake.base] });
      try {
        const login = await fetch(`${local.url}/api/auth/login`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ identifier: USER.username, password: USER.password }),
        }).then((r) => r.json());
        const trust = await fetch(`${local.url}/v1/kiv/engines/${local.ctx.keys.engineId}/trust`).then((r) => r.json());
        const sealed = sealRequest(trust, { model: 'quorvel-dev-chat@quorvel', messages: [{ role: 'user', content: 'hi there' }] });
        const text = await fetch(`${local.url}/v1/kiv/chat/completions`, {
          method: 'POST',
          headers: { Authorization: `Bearer ${login.accessToken}` },
          body: sealed.envelopeText,
        }).then((r) => r.text());
        const { deltas } = readReplyStream(sealed, text, b64u.decode(trust.identity.ed25519_public));
        assert.equal(replyText(deltas), expected);
        assert.equal(fake.seen[0].model, model);
        assert.deepEqual(fake.seen[0].messages, [{ role: 'user', content: 'hi there' }]);
        if (kind === 'ollama') assert.equal(replyText(deltas, 'reasoning'), 'hmm');
      } finally {
        await local.close();
        await fake.close();
      }
    });
  }
});
