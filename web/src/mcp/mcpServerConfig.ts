// The user's list of MCP servers: its shape, the checks a configuration passes before it is
// saved, the server address rule, and the store over local storage.

export type McpTransport = 'stdio' | 'http' | 'sse';
export type McpPlatform = 'desktop' | 'mobile' | 'web';

export interface McpServerConfig {
  id: string;
  name: string;
  enabled: boolean;
  transport: McpTransport;
  url?: string;
  staticBearer?: string;
  oauthClientId?: string;
  command?: string;
  args?: string[];
  env?: Record<string, string>;
}

/** A configuration as the form hands it over: the id may be missing or invalid. */
export type McpServerDraft = Omit<McpServerConfig, 'id' | 'enabled'> & {
  id?: string;
  enabled?: boolean;
};

export const MCP_SERVERS_KEY = 'quorvel.mcp.servers.v1';
/** Where a stored list that could not be read is kept, so nothing the user typed is lost. */
export const MCP_SERVERS_UNREADABLE_KEY = 'quorvel.mcp.servers.v1.unreadable';

const MAX_NAME = 80;
const MAX_ARGS = 32;
const MAX_ENV = 32;
const SERVER_ID = /^[a-z0-9]{1,32}$/;
const ENV_KEY = /^[A-Za-z_][A-Za-z0-9_]*$/;
const TRANSPORTS: readonly McpTransport[] = ['stdio', 'http', 'sse'];
const COMMAND_WHITE_SPACE =
  /[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]/;
const COMMAND_METACHARACTERS = /[;&|`$<>\0]/;
const SHELLS = new Set([
  'sh',
  'bash',
  'zsh',
  'fish',
  'cmd',
  'cmd.exe',
  'powershell',
  'powershell.exe',
  'pwsh',
]);
const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

/** A failure of the MCP client, carrying its "mcp_…" code as the message. */
export class McpError extends Error {
  constructor(code: string) {
    super(code);
    this.name = 'McpError';
  }
}

export function isValidServerId(id: unknown): id is string {
  return typeof id === 'string' && SERVER_ID.test(id);
}

export function allowedTransports(platform: McpPlatform): McpTransport[] {
  return platform === 'desktop' ? ['stdio', 'http', 'sse'] : ['http', 'sse'];
}

export function generateServerId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(4));
  return 's' + Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function checkStdioCommand(command: string): void {
  if (command === '' || COMMAND_WHITE_SPACE.test(command) || COMMAND_METACHARACTERS.test(command)) {
    throw new McpError('mcp_stdio_command_rejected');
  }
  const base = command.split(/[/\\]/).pop()!.toLowerCase();
  if (SHELLS.has(base)) throw new McpError('mcp_stdio_shell_rejected');
}

export function checkStdioEnv(
  env: Record<string, string | null | undefined> | undefined,
): Record<string, string> {
  const entries = Object.entries(env ?? {});
  if (entries.length > MAX_ENV) throw new McpError('mcp_stdio_too_many_env');
  const out: Record<string, string> = {};
  for (const [key, value] of entries) {
    if (!ENV_KEY.test(key)) throw new McpError('mcp_stdio_env_key_rejected');
    out[key] = value ?? '';
  }
  return out;
}

/** True for the hosts plain http may reach: the machine itself. */
export function isLoopbackHost(hostname: string): boolean {
  return LOOPBACK_HOSTS.has(hostname.toLowerCase());
}

export function normalizeMcpServerUrl(text: string): string {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    throw new McpError('mcp_url_invalid');
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') throw new McpError('mcp_url_scheme');
  if (url.protocol === 'http:' && !isLoopbackHost(url.hostname)) {
    throw new McpError('mcp_url_https_required');
  }
  url.username = '';
  url.password = '';
  url.hash = '';
  url.hostname = url.hostname.toLowerCase();
  if (url.pathname.length > 1) url.pathname = url.pathname.replace(/\/+$/, '') || '/';
  return url.toString();
}

export function validateMcpServerConfig(
  draft: McpServerDraft,
  platform: McpPlatform,
): McpServerConfig {
  const name = (typeof draft.name === 'string' ? draft.name : '').trim().slice(0, MAX_NAME);
  if (name === '') throw new McpError('mcp_name_required');
  if (!allowedTransports(platform).includes(draft.transport)) {
    throw new McpError('mcp_transport_unavailable');
  }
  const id = isValidServerId(draft.id) ? draft.id : generateServerId();
  const enabled = draft.enabled !== false;
  if (draft.transport === 'stdio') {
    const command = (draft.command ?? '').trim();
    checkStdioCommand(command);
    const args = (draft.args ?? []).map((a) => a.trim()).filter((a) => a !== '');
    if (args.length > MAX_ARGS) throw new McpError('mcp_stdio_too_many_args');
    const env = checkStdioEnv(draft.env);
    return { id, name, enabled, transport: 'stdio', command, args, env };
  }
  const config: McpServerConfig = {
    id,
    name,
    enabled,
    transport: draft.transport,
    url: normalizeMcpServerUrl(draft.url ?? ''),
  };
  const bearer = draft.staticBearer?.trim();
  if (bearer) config.staticBearer = bearer;
  const clientId = draft.oauthClientId?.trim();
  if (clientId) config.oauthClientId = clientId;
  return config;
}

function readStoredElement(value: unknown): McpServerConfig | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  if (!isValidServerId(raw.id)) return null;
  if (typeof raw.name !== 'string' || raw.name.trim() === '') return null;
  if (!TRANSPORTS.includes(raw.transport as McpTransport)) return null;
  const config: McpServerConfig = {
    id: raw.id,
    name: raw.name.trim().slice(0, MAX_NAME),
    enabled: raw.enabled !== false,
    transport: raw.transport as McpTransport,
  };
  for (const key of ['url', 'staticBearer', 'oauthClientId', 'command'] as const) {
    if (typeof raw[key] === 'string') config[key] = raw[key];
  }
  if (Array.isArray(raw.args)) {
    config.args = raw.args.filter((a): a is string => typeof a === 'string');
  }
  if (raw.env && typeof raw.env === 'object' && !Array.isArray(raw.env)) {
    const values = Object.values(raw.env);
    if (values.every((v) => typeof v === 'string')) {
      config.env = { ...(raw.env as Record<string, string>) };
    }
  }
  return config;
}

/** Reads a stored list; null when the text is not a JSON list. */
export function parseStoredServerList(text: string): McpServerConfig[] | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed)) return null;
  return parsed.map(readStoredElement).filter((c): c is McpServerConfig => c !== null);
}

/** The order of the stored members; absent ones are left out. */
function orderedForStorage(config: McpServerConfig): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of [
    'id',
    'name',
    'enabled',
    'transport',
    'url',
    'staticBearer',
    'oauthClientId',
    'command',
    'args',
    'env',
  ] as const) {
    if (config[key] !== undefined) out[key] = config[key];
  }
  return out;
}

const TOKEN_MEMBER = /"(access_token|refresh_token|codeVerifier)"\s*:/;

export interface McpStoreProblem {
  code: 'mcp_config_unreadable';
  /** Where the unreadable text was kept. */
  keptUnder: string;
}

/** The page's local storage, or null where there is none or it is switched off. */
export function pageLocalStorage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export class McpServerConfigStore {
  private problem: McpStoreProblem | null = null;

  constructor(private readonly storage: () => Storage | null = pageLocalStorage) {}

  /** Set once a stored list could not be read (it was kept aside and the list starts empty). */
  storeProblem(): McpStoreProblem | null {
    return this.problem;
  }

  list(): McpServerConfig[] {
    const storage = this.storage();
    if (!storage) return [];
    let text: string | null;
    try {
      text = storage.getItem(MCP_SERVERS_KEY);
    } catch {
      return [];
    }
    if (text === null || text.trim() === '') return [];
    const configs = parseStoredServerList(text);
    if (configs !== null) return configs;
    this.keepAside(storage, text);
    return [];
  }

  get(id: string): McpServerConfig | null {
    return this.list().find((c) => c.id === id) ?? null;
  }

  upsert(draft: McpServerDraft, platform: McpPlatform): McpServerConfig {
    const config = validateMcpServerConfig(draft, platform);
    const next = [...this.list().filter((c) => c.id !== config.id), config];
    this.save(next);
    return config;
  }

  remove(id: string): void {
    this.save(this.list().filter((c) => c.id !== id));
  }

  /** Saves the list as given (after the token check). */
  save(configs: McpServerConfig[]): void {
    const text = JSON.stringify(configs.map(orderedForStorage));
    if (TOKEN_MEMBER.test(text)) throw new McpError('mcp_config_must_not_store_oauth_tokens');
    const storage = this.storage();
    if (!storage) return;
    try {
      storage.setItem(MCP_SERVERS_KEY, text);
    } catch {
      // quota or a storage switched off: nothing saved
    }
  }

  private keepAside(storage: Storage, text: string): void {
    try {
      storage.setItem(MCP_SERVERS_UNREADABLE_KEY, text);
      storage.removeItem(MCP_SERVERS_KEY);
    } catch {
      // the text stays where it is; the list still reads as empty
    }
    if (!this.problem) {
      console.warn('MCP server list was not valid JSON; kept under', MCP_SERVERS_UNREADABLE_KEY);
    }
    this.problem = { code: 'mcp_config_unreadable', keptUnder: MCP_SERVERS_UNREADABLE_KEY };
  }
}
