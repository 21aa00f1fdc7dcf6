// The words the MCP screens show for a failure the MCP code reports as a code. Codes without
// words of their own (an HTTP status, a sign-in server's own error) are shown as they are.
import type { TranslationKey } from '@/locales/en';

const ERROR_TEXTS: Readonly<Record<string, TranslationKey>> = {
  mcp_oauth_endpoint_insecure: 'settings.mcpError.oauthEndpointInsecure',
  mcp_oauth_timeout: 'settings.mcpError.oauthTimeout',
  mcp_name_required: 'settings.mcpError.nameRequired',
  mcp_connect_failed: 'settings.mcpError.connectFailed',
  mcp_stdio_shell_rejected: 'settings.mcpError.shellRejected',
  mcp_stdio_command_rejected: 'settings.mcpError.commandRejected',
  mcp_stdio_too_many_args: 'settings.mcpError.tooManyArgs',
  mcp_rpc_no_result: 'settings.mcpError.noResult',
  mcp_stdio_timeout: 'settings.mcpError.timeout',
  mcp_stdio_closed: 'settings.mcpError.closed',
  mcp_stdio_exited: 'settings.mcpError.exited',
  mcp_stdio_not_started: 'settings.mcpError.notStarted',
  mcp_url_invalid: 'settings.mcpError.urlInvalid',
  mcp_url_scheme: 'settings.mcpError.urlInvalid',
  mcp_url_https_required: 'settings.mcpError.httpsRequired',
  mcp_transport_unavailable: 'settings.mcpError.transportUnavailable',
};

export function mcpErrorText(t: (key: TranslationKey) => string, error: string): string {
  const key = Object.hasOwn(ERROR_TEXTS, error) ? ERROR_TEXTS[error] : undefined;
  return key ? t(key) : error;
}
