// The built page served on the gateway's own origin: files with their types, page routes to
// index.html, gateway routes untouched, nothing outside the folder.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startDevServer } from '../lib/server.js';

const USER = { username: 'ada', password: 'a password for the page' };
let server;
let root;

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'devserver-page-'));
  const page = join(root, 'dist');
  mkdirSync(join(page, 'assets'), { recursive: true });
  writeFileSync(join(page, 'index.html'), '<!doctype html><title>page</title>');
  writeFileSync(join(page, 'assets', 'module.wasm'), Buffer.from([0, 97, 115, 109]));
  writeFileSync(join(root, 'secret.txt'), 'outside');
  server = await startDevServer({ pageDir: page, stateDir: join(root, 'state'), users: [USER] });
});

after(async () => {
  await server.close();
  rmSync(root, { recursive: true, force: true });
});

test('serves the page folder beside the gateway routes', async () => {
  const cases = [
    ['/', 200, 'text/html; charset=utf-8', '<!doctype html><title>page</title>'],
    ['/login', 200, 'text/html; charset=utf-8', '<!doctype html><title>page</title>'],
    ['/assets/module.wasm', 200, 'application/wasm', '\0asm'],
    ['/assets/missing.js', 404, 'application/json', '{"error":"not_found"}'],
    ['/../secret.txt', 404, 'application/json', '{"error":"not_found"}'],
    ['/%2e%2e/secret.txt', 404, 'application/json', '{"error":"not_found"}'],
  ];
  for (const [path, status, type, body] of cases) {
    const res = await fetch(`${server.url}${path}`);
    assert.equal(res.status, status, path);
    assert.ok(res.headers.get('content-type').startsWith(type), `${path}: ${res.headers.get('content-type')}`);
    assert.equal(await res.text(), body, path);
  }
  const config = await fetch(`${server.url}/api/config`);
  assert.notEqual(config.headers.get('content-type'), 'text/html; charset=utf-8');
  const post = await fetch(`${server.url}/login`, { method: 'POST' });
  assert.equal(post.status, 404);
});

test('the page keeps its session in a cookie that counts only on its own origin', async () => {
  const login = (site) =>
    fetch(`${server.url}/api/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...(site ? { 'Sec-Fetch-Site': site } : {}) },
      body: JSON.stringify({ identifier: USER.username, password: USER.password }),
    });
  assert.equal((await login(null)).headers.get('set-cookie'), null);
  assert.equal((await login('cross-site')).headers.get('set-cookie'), null);
  const cookie = (await login('same-origin')).headers.get('set-cookie');
  assert.match(cookie, /^quorvel_page_session=[^;]+; Max-Age=3600; Path=\/; HttpOnly; SameSite=Strict$/);
  const me = (site) =>
    fetch(`${server.url}/api/auth/me`, { headers: { Cookie: cookie.split(';')[0], 'Sec-Fetch-Site': site } });
  assert.equal((await me('same-origin')).status, 200);
  assert.equal((await me('same-site')).status, 401);
  assert.equal((await me('cross-site')).status, 401);
});
