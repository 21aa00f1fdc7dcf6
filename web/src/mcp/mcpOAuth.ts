// OAuth sign-in for remote MCP servers, the protocol side: discovery of the authorization
// server, dynamic client registration, PKCE and state, the authorization address, and the
// token requests. Every request goes through the fetch function the caller hands in.
import { McpError, isLoopbackHost, normalizeMcpServerUrl } from './mcpServerConfig';
import type { FetchFunction } from './mcpHttpClient';
import { isJsonObject } from './mcpRpc';

export interface OAuthServerMetadata {
  issuer: string;
  authorizationEndpoint: string;
  tokenEndpoint: string;
  registrationEndpoint?: string;
}

export interface OAuthDiscovery {
  metadata: OAuthServerMetadata;
  resource: string;
  scope?: string;
}

export interface OAuthClient {
  client_id: string;
  client_secret?: string;
  /** The redirect address and scope the client was registered with (registered clients only). */
  redirect_uri?: string;
  scope?: string;
}

export interface OAuthTokens {
  access_token: string;
  refresh_token?: string;
  expires_at?: number;
  scope?: string;
  token_type?: string;
}

type JsonObject = Record<string, unknown>;

export function parseWwwAuthenticate(header: string | null | undefined): {
  resourceMetadata?: string;
  scope?: string;
} {
  const out: { resourceMetadata?: string; scope?: string } = {};
  if (!header) return out;
  const metadata = /resource_metadata="([^"]*)"/i.exec(header);
  if (metadata) out.resourceMetadata = metadata[1];
  const scope = /(?:^|,)\s*scope="([^"]*)"/i.exec(header);
  if (scope) out.scope = scope[1];
  return out;
}

/** An endpoint the page may send codes, verifiers or tokens to: https, or plain http on loopback. */
export function checkOAuthEndpoint(address: string): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    throw new McpError('mcp_oauth_endpoint_insecure');
  }
  const secure =
    url.protocol === 'https:' || (url.protocol === 'http:' && isLoopbackHost(url.hostname));
  if (!secure) throw new McpError('mcp_oauth_endpoint_insecure');
  return address;
}

/**
 * The protected resource a metadata document names must be the server itself, or a resource
 * that holds it (same origin, a path the server's path lies under).
 */
export function resourceCoversServer(resource: string, serverUrl: string): boolean {
  let named: URL;
  let server: URL;
  try {
    named = new URL(normalizeMcpServerUrl(resource));
    server = new URL(serverUrl);
  } catch {
    return false;
  }
  if (named.origin !== server.origin) return false;
  if (named.search !== '' && named.search !== server.search) return false;
  const base = named.pathname.replace(/\/+$/, '');
  return server.pathname === named.pathname || server.pathname.startsWith(base + '/');
}

async function getJson(fetchFn: FetchFunction, address: string) {
  const response = await fetchFn(address, { headers: { accept: 'application/json' } });
  if (response.status < 200 || response.status > 299) return { status: response.status };
  const text = await response.text();
  return { status: response.status, body: JSON.parse(text) as unknown };
}

export async function discoverOAuthServer(options: {
  serverUrl: string;
  wwwAuthenticate: string | null;
  fetch: FetchFunction;
}): Promise<OAuthDiscovery> {
  const serverUrl = normalizeMcpServerUrl(options.serverUrl);
  const server = new URL(serverUrl);
  const hint = parseWwwAuthenticate(options.wwwAuthenticate);
  const wellKnown = server.origin + '/.well-known/oauth-protected-resource';
  const candidates = [
    ...(hint.resourceMetadata ? [hint.resourceMetadata] : []),
    wellKnown + (server.pathname === '/' ? '' : server.pathname),
    wellKnown,
  ];
  let recorded: string | null = null;
  let resourceDocument: JsonObject | null = null;
  for (const candidate of candidates) {
    const reply = await getJson(options.fetch, candidate);
    if (reply.body === undefined) {
      recorded = `mcp_oauth_resource_metadata_${reply.status}`;
      continue;
    }
    const servers = isJsonObject(reply.body) ? reply.body.authorization_servers : undefined;
    if (!Array.isArray(servers) || servers.length === 0) {
      recorded = 'mcp_oauth_no_authorization_server';
      continue;
    }
    resourceDocument = reply.body as JsonObject;
    break;
  }
  if (!resourceDocument) throw new McpError(recorded ?? 'mcp_oauth_resource_metadata_missing');

  const resource =
    typeof resourceDocument.resource === 'string' && resourceDocument.resource !== ''
      ? resourceDocument.resource
      : serverUrl;
  if (!resourceCoversServer(resource, serverUrl)) {
    throw new McpError('mcp_oauth_resource_mismatch');
  }
  const scopes = Array.isArray(resourceDocument.scopes_supported)
    ? resourceDocument.scopes_supported.filter((s) => typeof s === 'string').join(' ')
    : '';

  const issuerUrl = String((resourceDocument.authorization_servers as unknown[])[0]);
  const metadata = await readAuthorizationServerMetadata(options.fetch, issuerUrl);
  const scope = hint.scope ?? (scopes !== '' ? scopes : undefined);
  return { metadata, resource, ...(scope !== undefined ? { scope } : {}) };
}

async function readAuthorizationServerMetadata(
  fetchFn: FetchFunction,
  issuerUrl: string,
): Promise<OAuthServerMetadata> {
  let issuer: URL;
  try {
    issuer = new URL(issuerUrl);
  } catch {
    throw new McpError('mcp_oauth_as_metadata_missing');
  }
  const path = issuer.pathname.replace(/\/+$/, '');
  const origin = issuer.origin;
  const candidates =
    path !== ''
      ? [
          `${origin}/.well-known/oauth-authorization-server${path}`,
          `${origin}/.well-known/openid-configuration${path}`,
          `${origin}${path}/.well-known/openid-configuration`,
        ]
      : [
          `${origin}/.well-known/oauth-authorization-server`,
          `${origin}/.well-known/openid-configuration`,
        ];
  for (const candidate of candidates) {
    const reply = await getJson(fetchFn, candidate);
    if (!isJsonObject(reply.body)) continue;
    const doc = reply.body;
    if (typeof doc.authorization_endpoint !== 'string') continue;
    if (typeof doc.token_endpoint !== 'string') continue;
    const metadata: OAuthServerMetadata = {
      issuer: typeof doc.issuer === 'string' ? doc.issuer : issuerUrl,
      authorizationEndpoint: checkOAuthEndpoint(doc.authorization_endpoint),
      tokenEndpoint: checkOAuthEndpoint(doc.token_endpoint),
    };
    if (typeof doc.registration_endpoint === 'string') {
      metadata.registrationEndpoint = checkOAuthEndpoint(doc.registration_endpoint);
    }
    return metadata;
  }
  throw new McpError('mcp_oauth_as_metadata_missing');
}

export function base64Url(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export async function makePkcePair(): Promise<{ verifier: string; challenge: string }> {
  const verifier = base64Url(crypto.getRandomValues(new Uint8Array(32)));
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return { verifier, challenge: base64Url(new Uint8Array(digest)) };
}

export function makeOAuthState(): string {
  return base64Url(crypto.getRandomValues(new Uint8Array(16)));
}

export function buildAuthorizationUrl(options: {
  authorizationEndpoint: string;
  clientId: string;
  redirectUri: string;
  state: string;
  codeChallenge: string;
  scope?: string;
  resource?: string;
}): string {
  const url = new URL(options.authorizationEndpoint);
  const params = url.searchParams;
  params.set('response_type', 'code');
  params.set('client_id', options.clientId);
  params.set('redirect_uri', options.redirectUri);
  params.set('state', options.state);
  params.set('code_challenge', options.codeChallenge);
  params.set('code_challenge_method', 'S256');
  if (options.scope) params.set('scope', options.scope);
  if (options.resource) params.set('resource', options.resource);
  if (params.has('access_token') || params.has('refresh_token')) {
    throw new McpError('mcp_oauth_token_in_query');
  }
  return url.toString();
}

export async function registerOAuthClient(options: {
  registrationEndpoint: string;
  redirectUri: string;
  scope?: string;
  fetch: FetchFunction;
}): Promise<OAuthClient> {
  const body: JsonObject = {
    client_name: 'Quorvel',
    redirect_uris: [options.redirectUri],
    grant_types: ['authorization_code', 'refresh_token'],
    response_types: ['code'],
    token_endpoint_auth_method: 'none',
    application_type: 'native',
  };
  if (options.scope) body.scope = options.scope;
  const response = await options.fetch(checkOAuthEndpoint(options.registrationEndpoint), {
    method: 'POST',
    headers: { 'content-type': 'application/json', accept: 'application/json' },
    body: JSON.stringify(body),
  });
  if (response.status < 200 || response.status > 299) {
    throw new McpError(`mcp_oauth_dcr_${response.status}`);
  }
  const reply = JSON.parse(await response.text()) as unknown;
  if (!isJsonObject(reply) || typeof reply.client_id !== 'string' || reply.client_id === '') {
    throw new McpError('mcp_oauth_dcr_no_client_id');
  }
  const client: OAuthClient = { client_id: reply.client_id };
  if (typeof reply.client_secret === 'string') client.client_secret = reply.client_secret;
  client.redirect_uri = options.redirectUri;
  if (options.scope) client.scope = options.scope;
  return client;
}

/** Whether a stored client can be used with this redirect address and scope. */
export function clientFitsSignIn(client: OAuthClient, redirectUri: string, scope?: string) {
  if (client.redirect_uri === undefined) return true;
  return client.redirect_uri === redirectUri && (client.scope ?? '') === (scope ?? '');
}

async function tokenRequest(
  fetchFn: FetchFunction,
  tokenEndpoint: string,
  form: [string, string | undefined][],
  now: () => number,
): Promise<OAuthTokens> {
  if (tokenEndpoint.includes('access_token=')) throw new McpError('mcp_oauth_token_in_query');
  const body = new URLSearchParams();
  for (const [name, value] of form) if (value !== undefined) body.append(name, value);
  const response = await fetchFn(checkOAuthEndpoint(tokenEndpoint), {
    method: 'POST',
    headers: {
      'content-type': 'application/x-www-form-urlencoded',
      accept: 'application/json',
    },
    body: body.toString(),
  });
  if (response.status < 200 || response.status > 299) {
    throw new McpError(`mcp_oauth_token_${response.status}`);
  }
  const reply = JSON.parse(await response.text()) as unknown;
  if (!isJsonObject(reply) || typeof reply.access_token !== 'string' || reply.access_token === '') {
    throw new McpError('mcp_oauth_no_access_token');
  }
  const tokens: OAuthTokens = { access_token: reply.access_token };
  if (typeof reply.refresh_token === 'string') tokens.refresh_token = reply.refresh_token;
  if (typeof reply.expires_in === 'number') tokens.expires_at = now() + reply.expires_in * 1000;
  if (typeof reply.scope === 'string') tokens.scope = reply.scope;
  if (typeof reply.token_type === 'string') tokens.token_type = reply.token_type;
  return tokens;
}

export function exchangeAuthorizationCode(options: {
  tokenEndpoint: string;
  code: string;
  codeVerifier: string;
  client: OAuthClient;
  redirectUri: string;
  resource?: string;
  fetch: FetchFunction;
  now?: () => number;
}): Promise<OAuthTokens> {
  return tokenRequest(
    options.fetch,
    options.tokenEndpoint,
    [
      ['grant_type', 'authorization_code'],
      ['code', options.code],
      ['code_verifier', options.codeVerifier],
      ['client_id', options.client.client_id],
      ['client_secret', options.client.client_secret],
      ['redirect_uri', options.redirectUri],
      ['resource', options.resource || undefined],
    ],
    options.now ?? Date.now,
  );
}

export function refreshMcpAccessToken(options: {
  tokenEndpoint: string;
  refreshToken: string;
  client: OAuthClient;
  resource?: string;
  fetch: FetchFunction;
  now?: () => number;
}): Promise<OAuthTokens> {
  return tokenRequest(
    options.fetch,
    options.tokenEndpoint,
    [
      ['grant_type', 'refresh_token'],
      ['refresh_token', options.refreshToken],
      ['client_id', options.client.client_id],
      ['client_secret', options.client.client_secret],
      ['resource', options.resource || undefined],
    ],
    options.now ?? Date.now,
  );
}
