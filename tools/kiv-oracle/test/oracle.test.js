// The oracle's own checks (node --test): its canonical form against a table of known
// forms, strict base64url, and a full engine round trip on its own.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import * as b64u from '../lib/base64url.js';
import { canonicalText, parse } from '../lib/json.js';
import { chunkNonce, createEngine, deriveKey, openChunk, payloadHash, replyKey } from '../lib/protocol.js';
import { createSession } from '../lib/ops.js';

const canon = (text) => canonicalText(parse(text));

test('canonical numbers', () => {
  const table = [
    ['1', '1'], ['1.0', '1.0'], ['1e2', '100.0'], ['-0.0', '-0'], ['-0', '-0'], ['0.0', '0.0'], ['0.1', '0.1'],
    ['1e15', '1000000000000000.0'], ['1e16', '1e+16'], ['100000000000000000000', '1e+20'],
    ['123456.789e3', '123456789.0'], ['1e-5', '0.00001'], ['1e-6', '1e-6'], ['1.5e-7', '1.5e-7'],
    ['18446744073709551615', '18446744073709551615'], ['-9223372036854775808', '-9223372036854775808'],
    ['-9223372036854775809', '-9.223372036854776e+18'], ['1.7976931348623157e308', '1.7976931348623157e+308'],
    ['5e-324', '5e-324'],
  ];
  for (const [input, expected] of table) assert.equal(canon(input), expected, input);
});

test('canonical key order and escapes', () => {
  assert.equal(canon('{"b":1,"a":2}'), '{"a":2,"b":1}');
  assert.equal(canon('{"a":1,"ab":2,"Z":3,"B":4}'), '{"B":4,"Z":3,"a":1,"ab":2}');
  assert.equal(canon('{"\\u00e9":1,"~":2}'), '{"~":2,"\u00e9":1}');
  assert.equal(canon('{"\\ud83d\\ude00":1,"\\ue000":2}'), '{"\ue000":2,"\ud83d\ude00":1}');
  assert.equal(canon('"\\u007f\\t\\u000b/\\u2028\\u0085\\u00a0"'), '"\\u007f\\t\\u000b/\u2028\\u0085\u00a0"');
  assert.equal(canon('[{"b":[{"d":1,"c":2}],"a":null}]'), '[{"a":null,"b":[{"c":2,"d":1}]}]');
});

test('base64url is strict', () => {
  assert.deepEqual([...b64u.decode('AQID')], [1, 2, 3]);
  assert.equal(b64u.decode('AQI='), null);
  assert.equal(b64u.decode('AQ+D'), null);
  assert.equal(b64u.decode('AR'), null); // non-zero trailing bits
  assert.equal(b64u.encode(new Uint8Array([0xfb, 0xff])), '-_8');
});

test('payload hash of null', () => {
  assert.equal(payloadHash(parse('null')), 'dCNOmK_nSY-12vHzasLXiswzlGT5UHA7jAGYkvmCuQs');
});

test('reply key and chunk nonce', () => {
  const iv = Uint8Array.from({ length: 12 }, (_, i) => 0xa0 + i);
  assert.equal(Buffer.from(chunkNonce(iv, 0xffffffff)).toString('hex'), 'ffffffffa4a5a6a7a8a9aaab');
  assert.equal(deriveKey(new Uint8Array(64), 'request', 'alpha', 'beta', 'gamma').length, 32);
  const engine = createEngine({ engineId: 'e', seed: new Uint8Array(32) });
  assert.deepEqual(createEngine({ engineId: 'e', seed: new Uint8Array(32) }), engine); // deterministic from a seed
});

test('line protocol answers in order and reports errors as text', () => {
  const main = fileURLToPath(new URL('../main.js', import.meta.url));
  const input = ['{"id":1,"op":"ping"}', '{"id":2,"op":"nope"}', 'not json', ''].join('\n');
  const out = spawnSync(process.execPath, [main, 'serve'], { input, encoding: 'utf8' });
  const lines = out.stdout.trim().split('\n').map((l) => JSON.parse(l));
  assert.equal(lines.length, 3);
  assert.deepEqual(lines[0], { id: 1, ok: true, result: { oracle: 'kiv-oracle', protocol: 1 } });
  assert.deepEqual(lines[1], { id: 2, ok: false, error: 'unknown op nope' });
  assert.equal(lines[2].ok, false);
});

test('ops session: engine registry and reply sealing on a hand-made request', () => {
  const session = createSession();
  const engine = session.call('engine.create', { engine_id: 'eng-x' });
  assert.equal(engine.identity.kex, 'X25519MLKEM768');
  assert.equal(b64u.decode(engine.identity.mlkem_encapsulation_key).length, 1184);
  // A request envelope with a client share (keys made here, not by the host).
  const client = createEngine({ engineId: 'client' });
  const share = new Uint8Array(1216);
  share.set(b64u.decode(client.identity.mlkem_encapsulation_key));
  share.set(b64u.decode(client.identity.x25519_public), 1184);
  const envelope = JSON.stringify({
    kiv_version: '1.0', alg: 'EdDSA', enc: 'e2e-hybrid-pq', kid: 'k', recipient: 'r', engine_id: 'eng-x',
    ts: 't', nonce: 'n', payload_hash: 'h', iv: b64u.encode(new Uint8Array(12).fill(7)), e2e: { client_share: b64u.encode(share) },
  });
  const fixed = { mlkemMessage: new Uint8Array(32).fill(1), x25519Secret: new Uint8Array(32).fill(2) };
  const reply = session.call('reply.seal', {
    request_envelope: envelope, chunks: [{ text: 'hello' }, { seq: 9, text: '' }],
    mlkem_message: b64u.encode(fixed.mlkemMessage), x25519_secret: b64u.encode(fixed.x25519Secret),
  });
  assert.equal(b64u.decode(reply.server_share).length, 1120);
  const { key, iv } = replyKey(envelope, fixed);
  assert.equal(new TextDecoder().decode(openChunk(key, iv, 0, b64u.decode(reply.chunks[0].ciphertext))), 'hello');
  assert.equal(openChunk(key, iv, 9, b64u.decode(reply.chunks[1].ciphertext)).length, 0);
});
