// A small OAuth 2.1 authorization server in front of an MCP endpoint, for tests: protected-
// resource and authorization-server metadata, dynamic client registration, an authorize step
// that redirects at once, PKCE (S256) checked, refresh grants, short token lifetimes and
// switchable faults. The MCP endpoint is the reference "everything" server over streamable
// HTTP; it answers 401 with a WWW-Authenticate hint until a valid bearer arrives.
import { createHash, randomBytes, randomUUID, timingSafeEqual } from 'node:crypto';
import { createServer } from 'node:http';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { CreateMessageResultSchema, EmptyResultSchema } from '@modelcontextprotocol/sdk/types.js';
import { createServer as createEverythingServer } from '@modelcontextprotocol/server-everything/dist/server/index.js';

// Faults a test can switch on (POST /__test/faults {"faults": [...]}):
export const FAULTS = new Set([
  'dcr_500', // registration answers 500
  'dcr_no_client_id', // registration answers without client_id
  'no_registration', // metadata names no registration endpoint
  'insecure_endpoints', // metadata names plain-http endpoints on a non-loopback host
  'resource_mismatch', // protected-resource metadata names another resource
  'no_resource_metadata', // every protected-resource document is 404
  'no_as_metadata', // every authorization-server document is 404
  'authorize_denied', // the authorize step redirects with error=access_denied
  'token_400', // the token endpoint answers 400
  'no_access_token', // the token endpoint answers without access_token
  'refresh_400', // refresh grants fail
  'no_refresh_token', // token replies carry no refresh token
]);

function base64Url(buffer) {
  return Buffer.from(buffer).toString('base64url');
}

function sameText(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && timingSafeEqual(x, y);
}

async function readBody(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  return Buffer.concat(chunks).toString('utf8');
}

function send(res, status, body, headers = {}) {
  res.writeHead(status, { 'content-type': 'application/json', 'cache-control': 'no-store', ...headers });
  res.end(body === undefined ? '' : JSON.stringify(body));
}

// A tool that asks the client something inside its own reply stream, as servers do for
// sampling: first a ping, then a sampling request, and says how each was answered.
function registerAskClientTool(server) {
  server.registerTool(
    'ask-client',
    { description: 'Sends a ping and a sampling request to the client and reports the answers' },
    async (extra) => {
      const outcome = async (request, schema) => {
        try {
          await extra.sendRequest(request, schema);
          return 'answered';
        } catch (error) {
          return `refused ${error?.code ?? ''} ${error?.message ?? error}`.trim();
        }
      };
      const ping = await outcome({ method: 'ping' }, EmptyResultSchema);
      const sampling = await outcome(
        {
          method: 'sampling/createMessage',
          params: { messages: [{ role: 'user', content: { type: 'text', text: 'hi' } }], maxTokens: 5 },
        },
        CreateMessageResultSchema,
      );
      return { content: [{ type: 'text', text: `ping: ${ping}; sampling: ${sampling}` }] };
    },
  );
}

// Whether a JSON-RPC body may pass without a bearer under auth "oauth-after-initialize":
// the handshake (initialize and notifications) and the client's answers to server requests.
function passesBeforeSignIn(body) {
  const messages = Array.isArray(body) ? body : [body];
  return messages.every(
    (m) => m && typeof m === 'object' && (m.method === 'initialize' || m.method === undefined || m.id === undefined),
  );
}

/**
 * options: auth ("oauth" | "none" | "oauth-after-initialize": the handshake passes without a
 * token, every later request needs one), mcpPath ("/mcp"), issuerPath ("" or e.g. "/tenant"),
 * hint (WWW-Authenticate carries resource_metadata, default true), scope ("mcp.tools"),
 * accessTokenSeconds (60), askClientTool (adds the "ask-client" tool).
 */
export async function startMcpOAuthServer(options = {}) {
  const auth = options.auth ?? 'oauth';
  const mcpPath = options.mcpPath ?? '/mcp';
  const issuerPath = options.issuerPath ?? '';
  const hint = options.hint ?? true;
  const scope = options.scope ?? 'mcp.tools';
  const accessTokenSeconds = options.accessTokenSeconds ?? 60;
  const faults = new Set();
  const clients = new Map(); // client_id -> { redirect_uris, scope }
  const codes = new Map(); // code -> { clientId, redirectUri, challenge, resource, scope }
  const accessTokens = new Map(); // token -> { expiresAt, clientId }
  const refreshTokens = new Map(); // token -> { clientId, resource }
  const sessions = new Map(); // mcp-session-id -> transport
  const counts = { registrations: 0, authorizations: 0, codeGrants: 0, refreshGrants: 0, mcpPosts: 0, unauthorized: 0 };
  const registrations = [];
  let origin = '';

  const issuer = () => origin + issuerPath;
  const resource = () => origin + mcpPath;
  const resourceMetadataUrl = () => `${origin}/.well-known/oauth-protected-resource${mcpPath}`;

  function resourceMetadata() {
    return {
      resource: faults.has('resource_mismatch') ? 'https://elsewhere.example/mcp' : resource(),
      authorization_servers: [issuer()],
      scopes_supported: scope.split(' '),
      bearer_methods_supported: ['header'],
    };
  }

  function authorizationServerMetadata() {
    const at = faults.has('insecure_endpoints') ? 'http://auth.example' + issuerPath : issuer();
    const doc = {
      issuer: issuer(),
      authorization_endpoint: `${at}/authorize`,
      token_endpoint: `${at}/token`,
      response_types_supported: ['code'],
      grant_types_supported: ['authorization_code', 'refresh_token'],
      code_challenge_methods_supported: ['S256'],
      token_endpoint_auth_methods_supported: ['none'],
    };
    if (!faults.has('no_registration')) doc.registration_endpoint = `${at}/register`;
    return doc;
  }

  function issueTokens(clientId, resourceName) {
    const access = base64Url(randomBytes(24));
    accessTokens.set(access, { expiresAt: Date.now() + accessTokenSeconds * 1000, clientId });
    const reply = { access_token: access, token_type: 'Bearer', expires_in: accessTokenSeconds, scope };
    if (!faults.has('no_refresh_token')) {
      const refresh = base64Url(randomBytes(24));
      refreshTokens.set(refresh, { clientId, resource: resourceName });
      reply.refresh_token = refresh;
    }
    if (faults.has('no_access_token')) delete reply.access_token;
    return reply;
  }

  function bearerValid(req) {
    const header = req.headers.authorization ?? '';
    const match = /^Bearer (.+)$/.exec(header);
    if (!match) return false;
    const entry = accessTokens.get(match[1]);
    return Boolean(entry && entry.expiresAt > Date.now());
  }

  async function handleMcp(req, res) {
    const text = req.method === 'POST' ? await readBody(req) : '';
    const body = text ? JSON.parse(text) : undefined;
    const needsBearer =
      auth === 'oauth' || (auth === 'oauth-after-initialize' && !passesBeforeSignIn(body));
    if (needsBearer && !bearerValid(req)) {
      counts.unauthorized += 1;
      const parts = [];
      if (hint) parts.push(`resource_metadata="${resourceMetadataUrl()}"`);
      parts.push(`scope="${scope}"`);
      send(res, 401, { error: 'invalid_token' }, { 'www-authenticate': `Bearer ${parts.join(', ')}` });
      return;
    }
    if (req.method === 'POST') counts.mcpPosts += 1;
    const sessionId = req.headers['mcp-session-id'];
    let transport = sessionId ? sessions.get(sessionId) : undefined;
    if (!transport) {
      if (sessionId || req.method !== 'POST') {
        send(res, 404, { jsonrpc: '2.0', error: { code: -32001, message: 'Session not found' }, id: null });
        return;
      }
      const { server, cleanup } = createEverythingServer();
      if (options.askClientTool) registerAskClientTool(server);
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        onsessioninitialized: (id) => sessions.set(id, transport),
      });
      transport.onclose = () => {
        if (transport.sessionId) sessions.delete(transport.sessionId);
        cleanup(transport.sessionId);
      };
      await server.connect(transport);
    }
    await transport.handleRequest(req, res, body);
  }

  async function handleRegister(req, res) {
    counts.registrations += 1;
    if (faults.has('dcr_500')) return send(res, 500, { error: 'server_error' });
    let doc;
    try {
      doc = JSON.parse(await readBody(req));
    } catch {
      return send(res, 400, { error: 'invalid_client_metadata' });
    }
    const uris = Array.isArray(doc.redirect_uris) ? doc.redirect_uris.filter((u) => typeof u === 'string') : [];
    if (uris.length === 0) return send(res, 400, { error: 'invalid_redirect_uri' });
    registrations.push(doc);
    if (faults.has('dcr_no_client_id')) return send(res, 201, { client_name: doc.client_name });
    const clientId = 'c-' + base64Url(randomBytes(9));
    clients.set(clientId, { redirect_uris: uris, scope: typeof doc.scope === 'string' ? doc.scope : '' });
    send(res, 201, { client_id: clientId, redirect_uris: uris, token_endpoint_auth_method: 'none' });
  }

  function handleAuthorize(url, res) {
    const q = url.searchParams;
    const client = clients.get(q.get('client_id') ?? '');
    const redirectUri = q.get('redirect_uri') ?? '';
    // Never redirect to an address the client did not register (exact match).
    if (!client || !client.redirect_uris.includes(redirectUri)) {
      return send(res, 400, { error: 'invalid_request', error_description: 'unknown client or redirect_uri' });
    }
    const back = new URL(redirectUri);
    back.searchParams.set('state', q.get('state') ?? '');
    if (faults.has('authorize_denied')) {
      back.searchParams.set('error', 'access_denied');
    } else if (q.get('response_type') !== 'code' || q.get('code_challenge_method') !== 'S256' || !q.get('code_challenge')) {
      back.searchParams.set('error', 'invalid_request');
    } else if ((q.get('scope') ?? '') !== client.scope) {
      back.searchParams.set('error', 'invalid_scope');
    } else {
      counts.authorizations += 1;
      const code = base64Url(randomBytes(18));
      codes.set(code, {
        clientId: q.get('client_id'),
        redirectUri,
        challenge: q.get('code_challenge'),
        resource: q.get('resource') ?? '',
      });
      back.searchParams.set('code', code);
    }
    res.writeHead(302, { location: back.toString(), 'cache-control': 'no-store' });
    res.end();
  }

  async function handleToken(req, res) {
    const form = new URLSearchParams(await readBody(req));
    const grant = form.get('grant_type');
    if (faults.has('token_400')) return send(res, 400, { error: 'invalid_grant' });
    if (grant === 'authorization_code') {
      const entry = codes.get(form.get('code') ?? '');
      codes.delete(form.get('code') ?? '');
      if (!entry) return send(res, 400, { error: 'invalid_grant' });
      const verifier = form.get('code_verifier') ?? '';
      const challenge = base64Url(createHash('sha256').update(verifier, 'ascii').digest());
      if (!sameText(challenge, entry.challenge)) return send(res, 400, { error: 'invalid_grant', error_description: 'PKCE' });
      if (form.get('client_id') !== entry.clientId || form.get('redirect_uri') !== entry.redirectUri) {
        return send(res, 400, { error: 'invalid_grant' });
      }
      if ((form.get('resource') ?? '') !== entry.resource) return send(res, 400, { error: 'invalid_target' });
      counts.codeGrants += 1;
      return send(res, 200, issueTokens(entry.clientId, entry.resource));
    }
    if (grant === 'refresh_token') {
      const token = form.get('refresh_token') ?? '';
      const entry = refreshTokens.get(token);
      if (faults.has('refresh_400') || !entry || entry.clientId !== form.get('client_id')) {
        return send(res, 400, { error: 'invalid_grant' });
      }
      refreshTokens.delete(token);
      counts.refreshGrants += 1;
      return send(res, 200, issueTokens(entry.clientId, entry.resource));
    }
    send(res, 400, { error: 'unsupported_grant_type' });
  }

  async function handleAdmin(req, url, res) {
    if (url.pathname === '/__test/state') {
      return send(res, 200, { counts, registrations, faults: [...faults], clients: [...clients.keys()] });
    }
    if (url.pathname === '/__test/faults' && req.method === 'POST') {
      const doc = JSON.parse((await readBody(req)) || '{}');
      const names = Array.isArray(doc.faults) ? doc.faults : [];
      const unknown = names.filter((n) => !FAULTS.has(n));
      if (unknown.length > 0) return send(res, 400, { error: 'unknown_fault', names: unknown });
      faults.clear();
      for (const name of names) faults.add(name);
      return send(res, 200, { faults: [...faults] });
    }
    // Forgets every MCP session, as a restarted server would.
    if (url.pathname === '/__test/forget-sessions' && req.method === 'POST') {
      const open = [...sessions.values()];
      sessions.clear();
      for (const transport of open) await transport.close().catch(() => {});
      return send(res, 200, { forgotten: open.length });
    }
    if (url.pathname === '/__test/expire-access-tokens' && req.method === 'POST') {
      for (const entry of accessTokens.values()) entry.expiresAt = 0;
      return send(res, 200, { expired: accessTokens.size });
    }
    send(res, 404, { error: 'not_found' });
  }

  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', origin);
    const path = url.pathname;
    // Pages call from their own origin (a web page, or the desktop page's scheme).
    if (req.headers.origin) {
      res.setHeader('access-control-allow-origin', req.headers.origin);
      res.setHeader('access-control-expose-headers', 'mcp-session-id, www-authenticate, mcp-protocol-version');
      res.setHeader('vary', 'origin');
    }
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'access-control-allow-methods': 'GET, POST, DELETE',
        'access-control-allow-headers': 'content-type, accept, authorization, mcp-protocol-version, mcp-session-id',
        'access-control-max-age': '600',
      });
      res.end();
      return;
    }
    const route = async () => {
      if (path === mcpPath) return handleMcp(req, res);
      if (path.startsWith('/__test/')) return handleAdmin(req, url, res);
      if (path.startsWith('/.well-known/oauth-protected-resource')) {
        if (faults.has('no_resource_metadata')) return send(res, 404, { error: 'not_found' });
        const suffix = path.slice('/.well-known/oauth-protected-resource'.length);
        if (suffix === '' || suffix === mcpPath) return send(res, 200, resourceMetadata());
        return send(res, 404, { error: 'not_found' });
      }
      const asWellKnown = `/.well-known/oauth-authorization-server${issuerPath}`;
      if (path === asWellKnown) {
        if (faults.has('no_as_metadata')) return send(res, 404, { error: 'not_found' });
        return send(res, 200, authorizationServerMetadata());
      }
      if (path === `${issuerPath}/register` && req.method === 'POST') return handleRegister(req, res);
      if (path === `${issuerPath}/authorize` && req.method === 'GET') return handleAuthorize(url, res);
      if (path === `${issuerPath}/token` && req.method === 'POST') return handleToken(req, res);
      send(res, 404, { error: 'not_found' });
    };
    route().catch((error) => {
      if (!res.headersSent) send(res, 500, { error: 'server_error', detail: String(error?.message ?? error) });
      else res.end();
    });
  });
  await new Promise((resolve) => server.listen(options.port ?? 0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    mcpUrl: resource(),
    counts,
    faults,
    async close() {
      for (const transport of sessions.values()) await transport.close().catch(() => {});
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
