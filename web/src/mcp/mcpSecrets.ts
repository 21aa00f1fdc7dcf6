// Bearer tokens and environment values of configured servers, kept out of the server list.
// On the desktop the host's record store keeps them in the user's protected storage.
import type { McpRecordBackend } from './mcpTokenStore';
import { MCP_TOKEN_KEY_PREFIX } from './mcpTokenStore';

export interface McpServerSecrets {
  staticBearer?: string;
  env?: Record<string, string>;
}

export interface McpSecretVault {
  load(serverId: string): Promise<McpServerSecrets | null>;
  /** null removes what is kept for the server. */
  save(serverId: string, secrets: McpServerSecrets | null): Promise<void>;
}

/** The record key for a server's secrets; server ids are [a-z0-9]{1,32}, so it meets the host's key rule. */
export function secretsKey(serverId: string): string {
  return `${MCP_TOKEN_KEY_PREFIX}server-${serverId}`;
}

export function recordSecretVault(backend: McpRecordBackend): McpSecretVault {
  return {
    async load(serverId) {
      const text = await backend.get(secretsKey(serverId));
      if (text === null) return null;
      try {
        const value = JSON.parse(text) as unknown;
        return value && typeof value === 'object' ? (value as McpServerSecrets) : null;
      } catch {
        return null;
      }
    },
    async save(serverId, secrets) {
      if (secrets === null) await backend.delete(secretsKey(serverId));
      else await backend.set(secretsKey(serverId), JSON.stringify(secrets));
    },
  };
}
