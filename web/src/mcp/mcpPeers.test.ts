// The hub against real peers: the reference "everything" MCP server over streamable HTTP, and
// the same server behind the test authorization server in tools/mcp-oauth-server.
import { type ChildProcess, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { dirname, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { McpHttpClient } from './mcpHttpClient';
import { McpRuntime } from './mcpRuntime';
import { McpServerConfigStore } from './mcpServerConfig';
import { McpTokenStore, memoryRecordBackend, type McpRecordBackend } from './mcpTokenStore';

const serverMain = resolve(
  dirname(decodeURIComponent(new URL(import.meta.url).pathname)),
  '../../../tools/mcp-oauth-server/main.js',
);
const children: ChildProcess[] = [];
// Starting a peer loads the whole reference server: generous while the machine is busy.
const PEER_START_MS = 60_000;

async function startPeer(args: string[]): Promise<{ origin: string; mcpUrl: string }> {
  const child = spawn(process.execPath, [serverMain, ...args, '--exit-with-stdin'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  children.push(child);
  const lines = createInterface({ input: child.stdout! });
  const origin = await new Promise<string>((resolve, reject) => {
    lines.on('line', (line) => {
      const match = /^listening on (\S+)/.exec(line);
      if (match) resolve(match[1]!);
    });
    child.on('exit', (code) => reject(new Error(`test server exited with ${code}`)));
  });
  const path = args.includes('--mcp-path') ? args[args.indexOf('--mcp-path') + 1]! : '/mcp';
  return { origin, mcpUrl: origin + path };
}

afterAll(() => {
  for (const child of children) child.kill();
});

interface Counts {
  registrations: number;
  codeGrants: number;
  refreshGrants: number;
}

async function admin(origin: string, path: string, body?: unknown) {
  const response = await fetch(origin + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return (await response.json()) as Record<string, unknown> & { counts: Counts };
}

/** A hub whose "browser" follows the authorization address and returns the redirect at once. */
function makeHub(records: McpRecordBackend = memoryRecordBackend()) {
  let port = 50_000;
  let lastRedirect: string | null = null;
  const opened: string[] = [];
  const runtime = new McpRuntime({
    platform: 'desktop',
    configStore: new McpServerConfigStore(() => localStorage),
    tokenStore: new McpTokenStore(records),
    secretVault: null,
    stdio: null,
    fetch: (...args) => fetch(...args),
    openExternal: async (address) => {
      opened.push(address);
      const response = await fetch(address, { redirect: 'manual' });
      lastRedirect = response.headers.get('location');
    },
    // Every sign-in gets a new loopback port, as the host's listener does.
    redirectUri: async () => `http://127.0.0.1:${(port += 1)}/callback`,
    waitForCallback: async (state) => {
      if (!lastRedirect) throw new Error('mcp_oauth_timeout');
      const url = new URL(lastRedirect);
      const error = url.searchParams.get('error');
      if (error) throw new Error(error);
      if (url.searchParams.get('state') !== state) throw new Error('mcp_oauth_state_mismatch');
      return { code: url.searchParams.get('code')!, state };
    },
    confirm: async () => true,
    now: Date.now,
  });
  return { runtime, opened };
}

describe('over streamable HTTP without sign-in', () => {
  let peer: { origin: string; mcpUrl: string };
  beforeAll(async () => {
    peer = await startPeer(['--auth', 'none']);
  }, PEER_START_MS);

  it('connects, lists the tools, keeps the session id and calls a tool', async () => {
    const client = new McpHttpClient();
    const session = await client.connect(peer.mcpUrl);
    expect(session.sessionId).toMatch(/[0-9a-f-]{36}/);
    const tools = await client.listTools('s1', 'Everything');
    expect(tools.map((t) => t.name)).toEqual(expect.arrayContaining(['echo', 'get-sum']));
    expect(await client.callTool('echo', { message: 'hi there' })).toBe('Echo: hi there');
    expect(await client.callTool('get-sum', { a: 2, b: 3 })).toContain('5');
    expect(JSON.parse(await client.callTool('no-such-tool', {}))).toEqual({
      error: 'mcp_tool_error',
      detail: expect.stringContaining('no-such-tool'),
    });
  });

  it('starts a new session when the server no longer knows the old one', async () => {
    const client = new McpHttpClient();
    const first = await client.connect(peer.mcpUrl);
    await admin(peer.origin, '/__test/forget-sessions', {});
    expect(await client.callTool('echo', { message: 'again' })).toBe('Echo: again');
    expect(client.currentSession()?.sessionId).not.toBe(first.sessionId);
  });

  it(
    'a request the server sends inside a reply stream is answered at once',
    async () => {
      const asking = await startPeer(['--auth', 'none', '--ask-client-tool']);
      // A limit far below the server's own wait: an unanswered request would fail the call.
      const client = new McpHttpClient(undefined, 20_000);
      await client.connect(asking.mcpUrl);
      const started = Date.now();
      expect(await client.callTool('ask-client', {})).toMatch(
        /^ping: answered; sampling: refused -32601 .*sampling\/createMessage/,
      );
      expect(Date.now() - started).toBeLessThan(20_000);
    },
    PEER_START_MS,
  );

  it('login of a server that needs no sign-in just connects', async () => {
    const { runtime, opened } = makeHub();
    const saved = await runtime.upsert({ name: 'Everything', transport: 'http', url: peer.mcpUrl });
    const view = await runtime.login(saved.id);
    expect(view).toMatchObject({ status: 'connected' });
    expect(view.toolCount).toBeGreaterThan(5);
    expect(opened).toEqual([]);
  });

  it('a path the server does not serve is mcp_http_404', async () => {
    const { runtime } = makeHub();
    const saved = await runtime.upsert({
      name: 'Wrong',
      transport: 'http',
      url: peer.origin + '/nope',
    });
    expect(await runtime.connect(saved.id)).toMatchObject({
      status: 'error',
      error: 'mcp_http_404',
    });
  });
});

describe('OAuth sign-in against the test authorization server', () => {
  let peer: { origin: string; mcpUrl: string };
  beforeAll(async () => {
    peer = await startPeer(['--access-token-seconds', '3600']);
  }, PEER_START_MS);
  beforeEach(async () => {
    localStorage.clear();
    await admin(peer.origin, '/__test/faults', { faults: [] });
  });

  it('needs login, signs in with registration and PKCE, calls a tool, refreshes, and registers again for a new redirect', async () => {
    const records = memoryRecordBackend();
    const { runtime, opened } = makeHub(records);
    const saved = await runtime.upsert({ name: 'Protected', transport: 'http', url: peer.mcpUrl });
    expect(await runtime.connect(saved.id)).toMatchObject({ status: 'needs_login' });

    const before = (await admin(peer.origin, '/__test/state')).counts;
    const view = await runtime.login(saved.id);
    expect(view).toMatchObject({ status: 'connected' });
    const auth = new URL(opened[0]!);
    expect(Object.fromEntries(auth.searchParams)).toMatchObject({
      response_type: 'code',
      code_challenge_method: 'S256',
      scope: 'mcp.tools',
      resource: peer.mcpUrl,
      redirect_uri: 'http://127.0.0.1:50001/callback',
    });
    const after = await admin(peer.origin, '/__test/state');
    expect(after.counts.registrations - before.registrations).toBe(1);
    expect(after.counts.codeGrants - before.codeGrants).toBe(1);
    const registration = (after.registrations as Record<string, unknown>[]).at(-1)!;
    expect(registration).toMatchObject({
      client_name: 'Quorvel',
      redirect_uris: ['http://127.0.0.1:50001/callback'],
      token_endpoint_auth_method: 'none',
      scope: 'mcp.tools',
    });

    const record = JSON.parse(
      (await new McpTokenStore(records).get(peer.mcpUrl).then((r) => JSON.stringify(r)))!,
    );
    expect(record.codeVerifier).toBeUndefined();
    expect(record.state).toBeUndefined();
    expect(record.tokens.refresh_token).toBeTruthy();

    const echo = `mcp__${saved.id}__echo`;
    expect(
      await runtime.callTool(
        echo,
        { message: 'signed in' },
        { conversationEnabled: true, writeAuthorized: true },
      ),
    ).toBe('Echo: signed in');

    // The server stops taking the access token: connect refreshes without the user.
    await admin(peer.origin, '/__test/expire-access-tokens', {});
    expect(await runtime.connect(saved.id)).toMatchObject({ status: 'connected' });
    expect(
      (await admin(peer.origin, '/__test/state')).counts.refreshGrants - after.counts.refreshGrants,
    ).toBe(1);

    // A second sign-in comes back on another loopback port: the client is registered again,
    // since the server matches redirect addresses exactly.
    expect(await runtime.login(saved.id)).toMatchObject({ status: 'connected' });
    expect(
      (await admin(peer.origin, '/__test/state')).counts.registrations - after.counts.registrations,
    ).toBe(1);

    await runtime.forgetTokens(saved.id);
    expect(await runtime.connect(saved.id)).toMatchObject({ status: 'needs_login' });
  });

  it('a configured client id never registers', async () => {
    const { runtime } = makeHub();
    const saved = await runtime.upsert({
      name: 'Own client',
      transport: 'http',
      url: peer.mcpUrl,
      oauthClientId: 'not-registered',
    });
    const before = (await admin(peer.origin, '/__test/state')).counts.registrations;
    // The server does not know the client, so its authorize step refuses without redirecting.
    await expect(runtime.login(saved.id)).rejects.toThrow('mcp_oauth_timeout');
    expect((await admin(peer.origin, '/__test/state')).counts.registrations).toBe(before);
  });

  it.each([
    ['dcr_500', 'mcp_oauth_dcr_500'],
    ['dcr_no_client_id', 'mcp_oauth_dcr_no_client_id'],
    ['no_registration', 'mcp_oauth_client_id_required'],
    ['insecure_endpoints', 'mcp_oauth_endpoint_insecure'],
    ['resource_mismatch', 'mcp_oauth_resource_mismatch'],
    ['no_resource_metadata', 'mcp_oauth_resource_metadata_404'],
    ['no_as_metadata', 'mcp_oauth_as_metadata_missing'],
    ['authorize_denied', 'access_denied'],
    ['token_400', 'mcp_oauth_token_400'],
    ['no_access_token', 'mcp_oauth_no_access_token'],
  ])('fault %s ends the sign-in with %s', async (fault, code) => {
    await admin(peer.origin, '/__test/faults', { faults: [fault] });
    const { runtime } = makeHub();
    const saved = await runtime.upsert({ name: 'Faulty', transport: 'http', url: peer.mcpUrl });
    await expect(runtime.login(saved.id)).rejects.toThrow(code);
    // The card keeps asking for a login and says why the last one failed.
    const view = (await runtime.list()).find((server) => server.id === saved.id);
    expect(view).toMatchObject({ status: 'needs_login', error: code });
  });

  it('a failed refresh leaves the record and connect shows needs_login', async () => {
    const records = memoryRecordBackend();
    const { runtime } = makeHub(records);
    const saved = await runtime.upsert({ name: 'Refresh', transport: 'http', url: peer.mcpUrl });
    await runtime.login(saved.id);
    const stored = await records.get(
      (await import('./mcpTokenStore')).makeMcpTokenKey(peer.mcpUrl),
    );
    await admin(peer.origin, '/__test/faults', { faults: ['refresh_400'] });
    await admin(peer.origin, '/__test/expire-access-tokens', {});
    expect(await runtime.connect(saved.id)).toMatchObject({ status: 'needs_login' });
    expect(await records.get((await import('./mcpTokenStore')).makeMcpTokenKey(peer.mcpUrl))).toBe(
      stored,
    );
  });
});

describe('a server that lets the handshake through and guards its tools', () => {
  let peer: { origin: string; mcpUrl: string };
  beforeAll(async () => {
    peer = await startPeer(['--auth', 'oauth-after-initialize', '--access-token-seconds', '3600']);
  }, PEER_START_MS);

  it('asks for sign-in on the tool list and on a tool call, and signing in works both times', async () => {
    const { runtime, opened } = makeHub();
    const saved = await runtime.upsert({ name: 'Guarded', transport: 'http', url: peer.mcpUrl });
    expect(await runtime.connect(saved.id)).toMatchObject({ status: 'needs_login' });
    expect(await runtime.login(saved.id)).toMatchObject({ status: 'connected' });
    expect(opened).toHaveLength(1);
    const echo = `mcp__${saved.id}__echo`;
    const grants = { conversationEnabled: true, writeAuthorized: true };
    expect(await runtime.callTool(echo, { message: 'in' }, grants)).toBe('Echo: in');

    // The token stops working and cannot be refreshed: the call asks for sign-in.
    await admin(peer.origin, '/__test/faults', { faults: ['refresh_400'] });
    await admin(peer.origin, '/__test/expire-access-tokens', {});
    expect(JSON.parse(await runtime.callTool(echo, { message: 'out' }, grants))).toEqual({
      error: 'mcp_needs_login',
      server: 'Guarded',
    });
    expect((await runtime.list())[0]).toMatchObject({ status: 'needs_login', toolCount: 0 });

    await admin(peer.origin, '/__test/faults', { faults: [] });
    expect(await runtime.login(saved.id)).toMatchObject({ status: 'connected' });
    expect(opened).toHaveLength(2);
    expect(await runtime.callTool(echo, { message: 'again' }, grants)).toBe('Echo: again');
  });

  it('a refused call with a refreshable token is refreshed and sent once more', async () => {
    const { runtime } = makeHub();
    const saved = await runtime.upsert({ name: 'Guarded', transport: 'http', url: peer.mcpUrl });
    await runtime.login(saved.id);
    const before = (await admin(peer.origin, '/__test/state')).counts.refreshGrants;
    await admin(peer.origin, '/__test/expire-access-tokens', {});
    const echo = `mcp__${saved.id}__echo`;
    const grants = { conversationEnabled: true, writeAuthorized: true };
    expect(await runtime.callTool(echo, { message: 'kept' }, grants)).toBe('Echo: kept');
    expect((await admin(peer.origin, '/__test/state')).counts.refreshGrants).toBe(before + 1);
  });
});

describe('discovery with an issuer path and no hint', () => {
  it(
    'finds the path-aware documents and signs in',
    async () => {
      const peer = await startPeer([
        '--issuer-path',
        '/tenant',
        '--mcp-path',
        '/v1/mcp',
        '--no-hint',
      ]);
      const { runtime } = makeHub();
      const saved = await runtime.upsert({ name: 'Tenant', transport: 'http', url: peer.mcpUrl });
      expect(await runtime.login(saved.id)).toMatchObject({ status: 'connected' });
    },
    PEER_START_MS,
  );
});
