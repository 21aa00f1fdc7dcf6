// Where the page's MCP hub comes from: made on first use, wired for the platform the page runs in.
import { invoke } from '@/shell/hostBridge';
import { openExternalUrl } from '@/shell/externalLinks';
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import { mcpConfirmations } from './mcpConfirmation';
import { waitForMcpOAuthCallback } from './mcpOAuthWait';
import { McpRuntime } from './mcpRuntime';
import { recordSecretVault } from './mcpSecrets';
import {
  McpError,
  McpServerConfigStore,
  pageLocalStorage,
  type McpPlatform,
} from './mcpServerConfig';
import { hostStdioBridge } from './mcpStdio';
import { hostRecordBackend, McpTokenStore, storageRecordBackend } from './mcpTokenStore';

export function mcpPlatform(): McpPlatform {
  if (isDesktopShell()) return 'desktop';
  if (isNativeMobile()) return 'mobile';
  return 'web';
}

function redirectUriFor(platform: McpPlatform): () => Promise<string> {
  if (platform === 'desktop') return () => invoke<string>('mcp_oauth_prepare_loopback', {});
  if (platform === 'mobile') return async () => 'quorvel://oauth/mcp/callback';
  return async () => window.location.origin.replace(/\/+$/, '') + '/oauth/mcp/callback';
}

export function createMcpRuntime(): McpRuntime {
  const platform = mcpPlatform();
  const backend =
    platform === 'desktop' ? hostRecordBackend : storageRecordBackend(pageLocalStorage);
  return new McpRuntime({
    platform,
    configStore: new McpServerConfigStore(pageLocalStorage),
    tokenStore: new McpTokenStore(backend),
    secretVault: platform === 'desktop' ? recordSecretVault(hostRecordBackend) : null,
    stdio: platform === 'desktop' ? hostStdioBridge : null,
    fetch: (...args) => fetch(...args),
    openExternal: openExternalUrl,
    redirectUri: redirectUriFor(platform),
    waitForCallback: (state) => waitForMcpOAuthCallback(platform, state),
    confirm: (request) => mcpConfirmations.request(request),
    now: Date.now,
  });
}

let factory: (() => McpRuntime) | null = createMcpRuntime;
let runtime: McpRuntime | null = null;

export function getMcpRuntime(): McpRuntime {
  if (runtime) return runtime;
  if (!factory) throw new McpError('mcp_runtime_unavailable');
  runtime = factory();
  return runtime;
}

/** Replaces the factory (tests; null makes the hub unavailable) and forgets the current hub. */
export function setMcpRuntimeFactory(next: (() => McpRuntime) | null): void {
  factory = next;
  runtime = null;
}
