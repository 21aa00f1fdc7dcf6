// One OAuth record per MCP server, under a key made from the server's address. On the
// desktop the host keeps the records in the user's protected storage.
import { invoke } from '@/shell/hostBridge';
import type { OAuthClient, OAuthTokens } from './mcpOAuth';
import { normalizeMcpServerUrl } from './mcpServerConfig';

export interface McpTokenRecord {
  serverUrl: string;
  client: OAuthClient;
  codeVerifier?: string;
  state?: string;
  redirectUri?: string;
  authorizationServer?: string;
  tokenEndpoint?: string;
  resource?: string;
  scope?: string;
  tokens?: OAuthTokens;
}

/** get/set/delete of text by key; the desktop's host records, browser storage, or memory. */
export interface McpRecordBackend {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  delete(key: string): Promise<void>;
}

export const MCP_TOKEN_KEY_PREFIX = 'quorvel.mcp.oauth.v1:';

/** FNV-1a (32 bits) over the UTF-16 code units, as 8 lower-case hexadecimal digits. */
export function fnv1a32Hex(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

export function makeMcpTokenKey(serverUrl: string): string {
  return MCP_TOKEN_KEY_PREFIX + fnv1a32Hex(normalizeMcpServerUrl(serverUrl));
}

export const hostRecordBackend: McpRecordBackend = {
  async get(key) {
    const value = await invoke<string | null>('mcp_oauth_get', { key });
    return typeof value === 'string' ? value : null;
  },
  async set(key, value) {
    await invoke('mcp_oauth_set', { key, value });
  },
  async delete(key) {
    await invoke('mcp_oauth_delete', { key });
  },
};

export function storageRecordBackend(storage: () => Storage | null): McpRecordBackend {
  const memory = memoryRecordBackend();
  return {
    async get(key) {
      const s = storage();
      return s ? s.getItem(key) : memory.get(key);
    },
    async set(key, value) {
      const s = storage();
      if (s) s.setItem(key, value);
      else await memory.set(key, value);
    },
    async delete(key) {
      const s = storage();
      if (s) s.removeItem(key);
      else await memory.delete(key);
    },
  };
}

export function memoryRecordBackend(): McpRecordBackend {
  const map = new Map<string, string>();
  return {
    get: async (key) => map.get(key) ?? null,
    set: async (key, value) => void map.set(key, value),
    delete: async (key) => void map.delete(key),
  };
}

const RECORD_ORDER = [
  'serverUrl',
  'client',
  'codeVerifier',
  'state',
  'redirectUri',
  'authorizationServer',
  'tokenEndpoint',
  'resource',
  'scope',
  'tokens',
] as const;

export class McpTokenStore {
  constructor(private readonly backend: McpRecordBackend) {}

  async get(serverUrl: string): Promise<McpTokenRecord | null> {
    const normalized = normalizeMcpServerUrl(serverUrl);
    const key = makeMcpTokenKey(normalized);
    const text = await this.backend.get(key);
    if (text === null) return null;
    let record: unknown;
    try {
      record = JSON.parse(text);
    } catch {
      await this.backend.delete(key);
      return null;
    }
    if (!record || typeof record !== 'object' || Array.isArray(record)) {
      await this.backend.delete(key);
      return null;
    }
    const typed = record as McpTokenRecord;
    // Another server whose address hashes the same: its record is not ours, and stays.
    if (typed.serverUrl !== normalized) return null;
    return typed;
  }

  async set(record: McpTokenRecord): Promise<void> {
    const ordered: Record<string, unknown> = {};
    const normalized = { ...record, serverUrl: normalizeMcpServerUrl(record.serverUrl) };
    for (const key of RECORD_ORDER)
      if (normalized[key] !== undefined) ordered[key] = normalized[key];
    await this.backend.set(makeMcpTokenKey(normalized.serverUrl), JSON.stringify(ordered));
  }

  async delete(serverUrl: string): Promise<void> {
    await this.backend.delete(makeMcpTokenKey(serverUrl));
  }
}
