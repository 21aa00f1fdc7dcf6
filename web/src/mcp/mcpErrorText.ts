// The words a server card shows for a failure the MCP code reports as a code. Codes without
// words of their own are shown as they are.
import type { TranslationKey } from '@/locales/en';

const ERROR_TEXTS: Readonly<Record<string, TranslationKey>> = {
  mcp_oauth_endpoint_insecure: 'settings.mcpError.oauthEndpointInsecure',
  mcp_oauth_timeout: 'settings.mcpError.oauthTimeout',
};

export function mcpErrorText(t: (key: TranslationKey) => string, error: string): string {
  const key = Object.hasOwn(ERROR_TEXTS, error) ? ERROR_TEXTS[error] : undefined;
  return key ? t(key) : error;
}
