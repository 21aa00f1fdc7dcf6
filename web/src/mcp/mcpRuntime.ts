// The page's one MCP hub: the configured servers, their connections and tools, sign-in and
// tool calls. Everything it holds besides the configuration lives in memory only.
import { needsToolConfirmation } from './mcpConfirmation';
import {
  asksForSignIn,
  type FetchFunction,
  McpHttpClient,
  McpUnauthorizedError,
} from './mcpHttpClient';
import { exchangeAuthorizationCode, refreshMcpAccessToken } from './mcpOAuth';
import { parseMcpOAuthCallback } from './mcpOAuthAddress';
import { authorizeMcpServer } from './mcpSignIn';
import type { OAuthCode } from './mcpOAuthWait';
import type { McpToolEntry } from './mcpRpc';
import type { McpSecretVault, McpServerSecrets } from './mcpSecrets';
import {
  allowedTransports,
  McpError,
  type McpPlatform,
  type McpServerConfig,
  McpServerConfigStore,
  type McpServerDraft,
  normalizeMcpServerUrl,
  validateMcpServerConfig,
} from './mcpServerConfig';
import {
  callStdioTool,
  initializeStdioSession,
  listStdioTools,
  type McpStdioBridge,
} from './mcpStdio';
import type { McpTokenStore } from './mcpTokenStore';
import { advertisedNamesFor } from './mcpToolNames';

/** "stopped": a local server that was connected and then ended by itself. */
export type McpServerStatus =
  'disconnected' | 'connecting' | 'needs_login' | 'connected' | 'error' | 'stopped';

export interface McpServerView extends McpServerConfig {
  status: McpServerStatus;
  error?: string;
  /** The end of what a local server wrote to its standard error, when it explains a failure. */
  detail?: string;
  toolCount: number;
}

interface StatusEntry {
  status: McpServerStatus;
  error?: string;
  detail?: string;
}

export interface AdvertisedTool {
  type: 'function';
  function: { name: string; description: string; parameters: Record<string, unknown> };
}

export interface McpCallGrants {
  conversationEnabled: boolean;
  writeAuthorized: boolean;
}

export interface McpRuntimeDeps {
  platform: McpPlatform;
  configStore: McpServerConfigStore;
  tokenStore: McpTokenStore;
  /** Where bearer tokens and environment values are kept; null keeps them in the list. */
  secretVault: McpSecretVault | null;
  stdio: McpStdioBridge | null;
  fetch: FetchFunction;
  openExternal: (url: string) => Promise<void>;
  redirectUri: () => Promise<string>;
  waitForCallback: (state: string) => Promise<OAuthCode>;
  confirm: (request: { serverName: string; toolName: string; args: unknown }) => Promise<boolean>;
  now: () => number;
}

const MASK = '••••';
const REFRESH_MARGIN_MS = 30_000;

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message !== '' ? error.message : fallback;
}

export class McpRuntime {
  private entries: McpToolEntry[] = [];
  private readonly statuses = new Map<string, StatusEntry>();
  private readonly listeners = new Set<() => void>();
  private readonly httpClients = new Map<string, McpHttpClient>();
  /** The WWW-Authenticate challenge of a later call that was refused, per server id. */
  private readonly challenges = new Map<string, string>();

  constructor(private readonly deps: McpRuntimeDeps) {
    deps.stdio?.onEnded?.((id, stderr) => this.stdioEnded(id, stderr));
  }

  /** Calls `listener` whenever a server's state changes without anyone asking (it exited). */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  get platform(): McpPlatform {
    return this.deps.platform;
  }

  configStore(): McpServerConfigStore {
    return this.deps.configStore;
  }

  // ---- configurations --------------------------------------------------------------

  async list(): Promise<McpServerView[]> {
    const views: McpServerView[] = [];
    for (const config of this.deps.configStore.list()) {
      views.push(this.view(await this.withSecrets(config)));
    }
    return views;
  }

  async upsert(draft: McpServerDraft): Promise<McpServerConfig> {
    const config = validateMcpServerConfig(draft, this.deps.platform);
    const vault = this.deps.secretVault;
    if (!vault) return this.deps.configStore.upsert(config, this.deps.platform);
    const secrets: McpServerSecrets = {};
    if (config.staticBearer) secrets.staticBearer = config.staticBearer;
    if (config.env && Object.keys(config.env).length > 0) secrets.env = config.env;
    const listed: McpServerConfig = { ...config };
    delete listed.staticBearer;
    if (listed.transport === 'stdio') listed.env = {};
    await vault.save(config.id, Object.keys(secrets).length > 0 ? secrets : null);
    this.deps.configStore.upsert(listed, this.deps.platform);
    return config;
  }

  async remove(id: string): Promise<void> {
    const config = this.deps.configStore.get(id);
    this.deps.configStore.remove(id);
    this.dropTools(id);
    this.statuses.delete(id);
    this.httpClients.delete(id);
    this.challenges.delete(id);
    await this.deps.secretVault?.save(id, null).catch(() => undefined);
    if (!config) return;
    if (config.transport === 'stdio') {
      await this.deps.stdio?.stop(id).catch(() => undefined);
    } else if (config.url) {
      await this.deps.tokenStore.delete(config.url).catch(() => undefined);
    }
  }

  async forgetTokens(id: string): Promise<void> {
    const config = this.deps.configStore.get(id);
    if (config?.url) await this.deps.tokenStore.delete(config.url);
    this.dropTools(id);
    this.httpClients.delete(id);
    this.statuses.set(id, { status: 'needs_login' });
  }

  // ---- connections -----------------------------------------------------------------

  async connect(id: string): Promise<McpServerView> {
    const stored = this.deps.configStore.get(id);
    if (!stored) throw new McpError('mcp_server_missing');
    const config = await this.withSecrets(stored);
    if (!config.enabled) {
      this.statuses.set(id, { status: 'disconnected' });
      return this.view(config);
    }
    if (!allowedTransports(this.deps.platform).includes(config.transport)) {
      this.statuses.set(id, { status: 'error', error: 'mcp_transport_unavailable' });
      return this.view(config);
    }
    this.statuses.set(id, { status: 'connecting' });
    try {
      if (config.transport === 'stdio') {
        const stdio = this.deps.stdio;
        if (!stdio || !config.command) throw new McpError('mcp_stdio_unavailable');
        await stdio.start(id, config.command, config.args ?? [], config.env ?? {});
        await initializeStdioSession(stdio, id);
        this.replaceTools(id, await listStdioTools(stdio, id, id, config.name));
      } else {
        const client = new McpHttpClient(this.deps.fetch);
        const open = async (bearer: string | null) => {
          await client.connect(config.url ?? '', bearer);
          return client.listTools(id, config.name, bearer);
        };
        let tools;
        try {
          tools = await open(await this.bearer(config, false));
        } catch (error) {
          if (!asksForSignIn(error)) throw error;
          const refreshed = config.url ? await this.tryRefresh(config.url) : null;
          if (!refreshed) {
            this.httpClients.delete(id);
            this.noteChallenge(id, error);
            this.statuses.set(id, { status: 'needs_login' });
            return this.view(config);
          }
          tools = await open(refreshed);
        }
        this.httpClients.set(id, client);
        this.replaceTools(id, tools);
      }
      this.statuses.set(id, { status: 'connected' });
    } catch (error) {
      const failed: StatusEntry = {
        status: 'error',
        error: messageOf(error, 'mcp_connect_failed'),
      };
      if (config.transport === 'stdio') {
        const stderr = await this.deps.stdio?.stderr?.(id).catch(() => null);
        if (stderr?.trim()) failed.detail = stderr.trim();
      }
      this.statuses.set(id, failed);
    }
    return this.view(config);
  }

  /** A local server ended by itself: its tools go, and the screens show it stopped. */
  private stdioEnded(id: string, stderr: string): void {
    const current = this.statuses.get(id);
    // While connecting, a start has just replaced the session: the connect reports for itself.
    if (!current || current.status === 'connecting' || current.status === 'stopped') return;
    const detail = stderr.trim();
    if (current.status === 'error') {
      // A connect that failed has already said why; the end of the server's standard error,
      // complete now that it has exited, goes with that reason.
      if (!detail || detail === current.detail) return;
      this.statuses.set(id, { ...current, detail });
    } else {
      this.dropTools(id);
      const stopped: StatusEntry = { status: 'stopped', error: 'mcp_stdio_exited' };
      if (detail) stopped.detail = detail;
      this.statuses.set(id, stopped);
    }
    for (const listener of this.listeners) listener();
  }

  // ---- sign-in -------------------------------------------------------------------------

  /**
   * Signs in to the server's authorization server in the browser. A sign-in that fails
   * (an unsafe sign-in address, a refusal, a timeout) keeps the server's status and shows
   * why on its card.
   */
  async login(id: string): Promise<McpServerView> {
    try {
      return await this.signIn(id);
    } catch (error) {
      if (this.deps.configStore.get(id)) {
        const status = this.statuses.get(id)?.status;
        this.statuses.set(id, {
          status: status === undefined || status === 'connecting' ? 'needs_login' : status,
          error: messageOf(error, 'mcp_oauth_failed'),
        });
      }
      throw error;
    }
  }

  private async signIn(id: string): Promise<McpServerView> {
    const stored = this.deps.configStore.get(id);
    if (!stored) throw new McpError('mcp_server_missing');
    const config = await this.withSecrets(stored);
    if (!config.url) throw new McpError('mcp_login_requires_url');
    if (!allowedTransports(this.deps.platform).includes(config.transport)) {
      throw new McpError('mcp_transport_unavailable');
    }
    const serverUrl = normalizeMcpServerUrl(config.url);
    const returned = await authorizeMcpServer({
      deps: this.deps,
      serverId: id,
      config,
      serverUrl,
      challenge: this.challenges.get(id) ?? null,
    });
    if (!returned) return this.connect(id);
    await this.finishLogin(serverUrl, returned.code, returned.state);
    this.challenges.delete(id);
    return this.connect(id);
  }

  async finishLogin(serverUrl: string, code: string, state: string): Promise<void> {
    const record = await this.deps.tokenStore.get(serverUrl);
    if (
      !record?.state ||
      !record.codeVerifier ||
      !record.tokenEndpoint ||
      !record.client?.client_id
    ) {
      throw new McpError('mcp_oauth_pending_missing');
    }
    if (record.state !== state) throw new McpError('mcp_oauth_state_mismatch');
    const tokens = await exchangeAuthorizationCode({
      tokenEndpoint: record.tokenEndpoint,
      code,
      codeVerifier: record.codeVerifier,
      client: record.client,
      redirectUri: record.redirectUri ?? '',
      resource: record.resource,
      fetch: this.deps.fetch,
      now: this.deps.now,
    });
    if (!tokens.refresh_token && record.tokens?.refresh_token) {
      tokens.refresh_token = record.tokens.refresh_token;
    }
    const next = { ...record, tokens };
    delete next.codeVerifier;
    delete next.state;
    await this.deps.tokenStore.set(next);
  }

  async resumeStashedCallback(address: string): Promise<McpServerView> {
    const parsed = parseMcpOAuthCallback(address);
    if (parsed?.error) throw new McpError(parsed.error);
    if (!parsed?.code || !parsed.state) throw new McpError('mcp_oauth_callback_invalid');
    for (const config of this.deps.configStore.list()) {
      if (!config.url) continue;
      const record = await this.deps.tokenStore.get(config.url).catch(() => null);
      if (record?.state !== parsed.state) continue;
      await this.finishLogin(config.url, parsed.code, parsed.state);
      this.challenges.delete(config.id);
      return this.connect(config.id);
    }
    throw new McpError('mcp_oauth_state_mismatch');
  }

  async bearer(config: McpServerConfig, allowRefresh: boolean): Promise<string | null> {
    if (config.staticBearer) return config.staticBearer;
    if (!config.url) return null;
    const record = await this.deps.tokenStore.get(config.url).catch(() => null);
    const token = record?.tokens?.access_token;
    if (!token) return null;
    const expiresAt = record.tokens?.expires_at;
    if (
      allowRefresh &&
      typeof expiresAt === 'number' &&
      expiresAt < this.deps.now() + REFRESH_MARGIN_MS
    ) {
      const refreshed = await this.tryRefresh(config.url);
      if (refreshed) return refreshed;
    }
    return token;
  }

  async tryRefresh(serverUrl: string): Promise<string | null> {
    try {
      const record = await this.deps.tokenStore.get(serverUrl);
      const refreshToken = record?.tokens?.refresh_token;
      if (!record || !refreshToken || !record.tokenEndpoint || !record.client?.client_id) {
        return null;
      }
      const tokens = await refreshMcpAccessToken({
        tokenEndpoint: record.tokenEndpoint,
        refreshToken,
        client: record.client,
        resource: record.resource,
        fetch: this.deps.fetch,
        now: this.deps.now,
      });
      if (!tokens.refresh_token) tokens.refresh_token = refreshToken;
      await this.deps.tokenStore.set({ ...record, tokens });
      return tokens.access_token;
    } catch {
      return null;
    }
  }

  // ---- tools -----------------------------------------------------------------------------

  /** Advertised tools of connected servers; only those of `serverIds` when given. */
  advertisedTools(serverIds?: readonly string[]): AdvertisedTool[] {
    return this.entries
      .filter((entry) => !serverIds || serverIds.includes(entry.serverId))
      .map((entry) => ({
        type: 'function' as const,
        function: {
          name: entry.advertisedName,
          description: `${entry.serverName}: ${entry.description}`,
          parameters: entry.inputSchema,
        },
      }));
  }

  /** The tool under an advertised name, among the servers of `serverIds` when given. */
  lookup(advertisedName: string, serverIds?: readonly string[]): McpToolEntry | null {
    return (
      this.entries.find(
        (entry) =>
          entry.advertisedName === advertisedName &&
          (!serverIds || serverIds.includes(entry.serverId)),
      ) ?? null
    );
  }

  hasTools(serverId: string): boolean {
    return this.entries.some((entry) => entry.serverId === serverId);
  }

  async callTool(
    advertisedName: string,
    args: Record<string, unknown>,
    grants: McpCallGrants,
    serverIds?: readonly string[],
  ): Promise<string> {
    const entry = this.lookup(advertisedName, serverIds);
    if (!entry) return JSON.stringify({ error: 'mcp_tool_unavailable', name: advertisedName });
    if (needsToolConfirmation(entry.annotations, grants)) {
      const allowed = await this.deps.confirm({
        serverName: entry.serverName,
        toolName: entry.name,
        args,
      });
      if (!allowed) return JSON.stringify({ error: 'mcp_user_denied', name: entry.name });
    }
    const stored = this.deps.configStore.get(entry.serverId);
    if (!stored) return JSON.stringify({ error: 'mcp_tool_unavailable', name: advertisedName });
    const config = await this.withSecrets(stored);
    if (config.transport === 'stdio') {
      if (!this.deps.stdio) return JSON.stringify({ error: 'mcp_stdio_unavailable' });
      return callStdioTool(this.deps.stdio, entry.serverId, entry.name, args);
    }
    const client = this.httpClients.get(entry.serverId);
    if (!client) return JSON.stringify({ error: 'mcp_not_connected' });
    let refusal: McpUnauthorizedError;
    try {
      return await client.callTool(entry.name, args, await this.bearer(config, true));
    } catch (error) {
      if (!asksForSignIn(error)) throw error;
      refusal = error;
    }
    // A refused call did not run: with a refreshed token it is sent once more.
    const refreshed = config.url ? await this.tryRefresh(config.url) : null;
    if (refreshed) {
      try {
        return await client.callTool(entry.name, args, refreshed);
      } catch (error) {
        if (!asksForSignIn(error)) throw error;
        refusal = error;
      }
    }
    this.httpClients.delete(entry.serverId);
    this.dropTools(entry.serverId);
    this.noteChallenge(entry.serverId, refusal);
    this.statuses.set(entry.serverId, { status: 'needs_login' });
    return JSON.stringify({ error: 'mcp_needs_login', server: entry.serverName });
  }

  // ---- internals -------------------------------------------------------------------------

  private async withSecrets(config: McpServerConfig): Promise<McpServerConfig> {
    const vault = this.deps.secretVault;
    if (!vault) return config;
    const secrets = await vault.load(config.id).catch(() => null);
    if (!secrets) return config;
    const merged = { ...config };
    if (secrets.staticBearer) merged.staticBearer = secrets.staticBearer;
    if (secrets.env && config.transport === 'stdio') merged.env = { ...config.env, ...secrets.env };
    return merged;
  }

  private noteChallenge(serverId: string, error: McpUnauthorizedError): void {
    const challenge = (error.wwwAuthenticate ?? '').trim();
    if (challenge !== '') this.challenges.set(serverId, challenge);
  }

  private view(config: McpServerConfig): McpServerView {
    const status: StatusEntry = this.statuses.get(config.id) ?? { status: 'disconnected' };
    const view: McpServerView = {
      ...config,
      status: status.status,
      toolCount: this.entries.filter((e) => e.serverId === config.id).length,
    };
    if (status.error !== undefined) view.error = status.error;
    if (status.detail !== undefined) view.detail = status.detail;
    if (view.staticBearer) view.staticBearer = MASK;
    if (view.env) view.env = Object.fromEntries(Object.keys(view.env).map((k) => [k, MASK]));
    return view;
  }

  private dropTools(serverId: string): void {
    this.entries = this.entries.filter((entry) => entry.serverId !== serverId);
  }

  private replaceTools(serverId: string, tools: Omit<McpToolEntry, 'advertisedName'>[]): void {
    const names = advertisedNamesFor(
      serverId,
      tools.map((t) => t.name),
    );
    this.dropTools(serverId);
    this.entries.push(...tools.map((tool, i) => ({ ...tool, advertisedName: names[i]! })));
  }
}
