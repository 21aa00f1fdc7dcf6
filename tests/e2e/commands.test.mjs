// Host commands from the page in the real window: one journey per area.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startDrivenApp, makeHome } from './harness.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
let app;
let home;

before(async () => {
  home = makeHome();
  app = await startDrivenApp({ env: home.env });
});

after(async () => {
  await app.stop();
  home.remove();
});

test('the envelope client starts with no sessions', async () => {
  assert.deepEqual(await app.session.invoke('kiv_client_active_session_count', {}), { ok: true, value: 0 });
});

test('a token is set, read and cleared, and a diagnostics line is appended', async () => {
  const { session } = app;
  assert.deepEqual(await session.invoke('auth_set_access_token', { token: '  tok-123  ' }), { ok: true, value: null });
  assert.deepEqual(await session.invoke('auth_get_access_token', {}), { ok: true, value: 'tok-123' });
  assert.deepEqual(await session.invoke('auth_clear_access_token', {}), { ok: true, value: null });
  assert.deepEqual(await session.invoke('auth_get_access_token', {}), { ok: true, value: null });
  assert.deepEqual(await session.invoke('desktop_append_diagnostics_line', { line: 'hello from the page' }), {
    ok: true,
    value: null,
  });
  const log = readFileSync(join(home.env.XDG_DATA_HOME, 'app.quorvel.desktop', 'quorvel-diagnostics.log'), 'utf8');
  assert.ok(log.endsWith('hello from the page\n'), log);
});

test('the SEV-SNP check accepts the genuine Milan report and refuses a changed byte', async () => {
  const fixtures = join(source, 'libs/zentora-attest/tests/fixtures');
  const report = Buffer.from(readFileSync(join(fixtures, 'milan-report.hex'), 'utf8').trim(), 'hex');
  const vcek = readFileSync(join(fixtures, 'milan-vcek.der'));
  const good = await app.session.invoke('desktop_verify_snp_with_collateral', {
    quoteB64: report.toString('base64'),
    vcekDerB64: vcek.toString('base64'),
  });
  assert.equal(good.ok, true);
  assert.equal(good.value.ok, true, JSON.stringify(good.value));
  const changed = Buffer.from(report);
  changed[0x90] ^= 1;
  const bad = await app.session.invoke('desktop_verify_snp_with_collateral', {
    quoteB64: changed.toString('base64'),
    vcekDerB64: vcek.toString('base64'),
  });
  assert.equal(bad.ok, true);
  assert.equal(bad.value.ok, false);
  assert.match(bad.value.error, /^quote: /);
});

test('an MCP server runs as a child: initialize, list tools, call echo, stop', async (t) => {
  const server = join(source, 'tools/node_modules/@modelcontextprotocol/server-everything/dist/index.js');
  if (!existsSync(server)) t.skip('npm packages of tools/ are not installed');
  const { session } = app;
  const started = await session.invoke('mcp_stdio_start', {
    sessionId: 's1',
    command: process.execPath,
    args: [server],
    env: {},
  });
  assert.deepEqual(started, { ok: true, value: null });
  const init = await session.invoke('mcp_stdio_rpc', {
    sessionId: 's1',
    message: {
      jsonrpc: '2.0',
      id: 1,
      method: 'initialize',
      params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'quorvel-e2e', version: '1' } },
    },
  });
  assert.equal(init.ok, true, JSON.stringify(init));
  assert.equal(init.value.id, 1);
  const tools = await session.invoke('mcp_stdio_rpc', {
    sessionId: 's1',
    message: { jsonrpc: '2.0', id: 2, method: 'tools/list', params: {} },
  });
  assert.ok(tools.value.result.tools.some((tool) => tool.name === 'echo'));
  const echo = await session.invoke('mcp_stdio_rpc', {
    sessionId: 's1',
    message: { jsonrpc: '2.0', id: 3, method: 'tools/call', params: { name: 'echo', arguments: { message: 'hi' } } },
  });
  assert.match(JSON.stringify(echo.value.result), /hi/);
  assert.deepEqual(await session.invoke('mcp_stdio_stop', { sessionId: 's1' }), { ok: true, value: null });
});
