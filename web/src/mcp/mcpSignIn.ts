// The browser part of signing in to an MCP server: probe whether it asks for sign-in, discover
// its authorization server, register a client when needed, store the pending record and open
// the authorization page, then wait for the redirect's code.
import { type FetchFunction, McpHttpClient, McpUnauthorizedError } from './mcpHttpClient';
import {
  buildAuthorizationUrl,
  clientFitsSignIn,
  discoverOAuthServer,
  makeOAuthState,
  makePkcePair,
  type OAuthClient,
  registerOAuthClient,
} from './mcpOAuth';
import type { OAuthCode } from './mcpOAuthWait';
import { McpError, type McpServerConfig } from './mcpServerConfig';
import type { McpTokenStore } from './mcpTokenStore';

/** What signing in needs of the hub's platform wiring. */
export interface McpSignInDeps {
  fetch: FetchFunction;
  tokenStore: McpTokenStore;
  openExternal: (url: string) => Promise<void>;
  redirectUri: () => Promise<string>;
  waitForCallback: (state: string) => Promise<OAuthCode>;
}

export interface McpSignInRequest {
  deps: McpSignInDeps;
  serverId: string;
  config: McpServerConfig;
  /** The normalised server URL. */
  serverUrl: string;
  /** A challenge a tool call met earlier: it asks for sign-in too. */
  challenge: string | null;
}

/** The redirect's code and state, or null when the server needs no sign-in. */
export async function authorizeMcpServer({
  deps,
  serverId,
  config,
  serverUrl,
  challenge,
}: McpSignInRequest): Promise<OAuthCode | null> {
  // The probe goes as far as the tool list: some servers let the handshake through and
  // guard only what follows. A challenge a tool call met earlier also asks for sign-in.
  let wwwAuthenticate: string | null = challenge;
  let needsSignIn = wwwAuthenticate !== null;
  try {
    const probe = new McpHttpClient(deps.fetch);
    await probe.connect(serverUrl, null);
    await probe.listTools(serverId, config.name, null);
  } catch (error) {
    if (!(error instanceof McpUnauthorizedError)) throw error;
    wwwAuthenticate = error.wwwAuthenticate ?? wwwAuthenticate;
    needsSignIn = true;
  }
  if (!needsSignIn) return null;
  const discovery = await discoverOAuthServer({
    serverUrl,
    wwwAuthenticate,
    fetch: deps.fetch,
  });
  const redirectUri = await deps.redirectUri();
  const previous = await deps.tokenStore.get(serverUrl);
  let client: OAuthClient | null = previous?.client ?? null;
  if (config.oauthClientId) {
    client = { client_id: config.oauthClientId };
    if (previous?.client.client_secret) client.client_secret = previous.client.client_secret;
  } else if (client && !clientFitsSignIn(client, redirectUri, discovery.scope)) {
    // Servers match redirect addresses exactly: a client registered for another
    // address (or scope) is registered again.
    client = null;
  }
  if (!client) {
    if (!discovery.metadata.registrationEndpoint) {
      throw new McpError('mcp_oauth_client_id_required');
    }
    client = await registerOAuthClient({
      registrationEndpoint: discovery.metadata.registrationEndpoint,
      redirectUri,
      scope: discovery.scope,
      fetch: deps.fetch,
    });
  }
  const pkce = await makePkcePair();
  const state = makeOAuthState();
  await deps.tokenStore.set({
    serverUrl,
    client,
    codeVerifier: pkce.verifier,
    state,
    redirectUri,
    authorizationServer: discovery.metadata.issuer,
    tokenEndpoint: discovery.metadata.tokenEndpoint,
    resource: discovery.resource,
    ...(discovery.scope ? { scope: discovery.scope } : {}),
  });
  const address = buildAuthorizationUrl({
    authorizationEndpoint: discovery.metadata.authorizationEndpoint,
    clientId: client.client_id,
    redirectUri,
    state,
    codeChallenge: pkce.challenge,
    scope: discovery.scope,
    resource: discovery.resource,
  });
  await deps.openExternal(address);
  return deps.waitForCallback(state);
}
