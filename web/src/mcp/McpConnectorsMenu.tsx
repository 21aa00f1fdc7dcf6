// The composer's connectors button: which configured MCP servers this conversation may use,
// and whether each may write.
import { Plug } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useChatActions } from '@/chat/state/ChatStateContext';
import { resolveApiBase } from '@/gateway/apiBase';
import { isEscapeKey } from '@/kit/sharedFunctions';
import { useLocale } from '@/locales/LocaleContext';
import {
  BUILT_IN_MCP_CATALOG,
  catalogLogoForUrl,
  fetchMcpCatalog,
  type McpCatalog,
} from './mcpCatalog';
import type { McpServerView } from './mcpRuntime';
import {
  type ConversationConnectors,
  MAX_MCP_TOOLS_PER_REQUEST,
  readConversationConnectors,
  setConversationConnector,
  setConversationWrite,
} from './mcpConversationConnectors';

export function McpConnectorsMenu({ conversationId }: { conversationId: string | null }) {
  const { t } = useLocale();
  const chat = useChatActions();
  const [open, setOpen] = useState(false);
  const [servers, setServers] = useState<McpServerView[]>([]);
  const [switches, setSwitches] = useState<ConversationConnectors>(() =>
    readConversationConnectors(conversationId),
  );
  const [catalog, setCatalog] = useState<McpCatalog>(BUILT_IN_MCP_CATALOG);
  const [signingIn, setSigningIn] = useState<string | null>(null);
  const [signInError, setSignInError] = useState<{ id: string; text: string } | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  // A listing that arrives after the menu is gone is dropped.
  const mountedRef = useRef(true);
  useEffect(() => {
    mountedRef.current = true;
    return () => {
      mountedRef.current = false;
    };
  }, []);

  const reloadServers = useCallback(async () => {
    let next: McpServerView[] = [];
    try {
      // The MCP runtime loads with the first look at the servers, not with the page.
      const { getMcpRuntime } = await import('./mcpHub');
      next = await getMcpRuntime().list();
    } catch {
      next = [];
    }
    if (mountedRef.current) setServers(next);
  }, []);

  useEffect(() => {
    setSwitches(readConversationConnectors(conversationId));
    setOpen(false);
  }, [conversationId]);

  useEffect(() => {
    void reloadServers();
  }, [conversationId, open, reloadServers]);

  useEffect(() => {
    let live = true;
    void fetchMcpCatalog(resolveApiBase()).then((c) => live && setCatalog(c));
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!open) return undefined;
    const onPointer = (event: PointerEvent) => {
      if (rootRef.current && !rootRef.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (isEscapeKey(event)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPointer);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const switchedOn = servers.filter((s) => switches.connectors.includes(s.id));
  const logos = switchedOn
    .map((s) => catalogLogoForUrl(catalog, s.url))
    .filter((l): l is string => Boolean(l));
  const withoutLogo = switchedOn.length - logos.length;
  const switchedOnTools = switchedOn.reduce((sum, s) => sum + s.toolCount, 0);

  const toggle = (serverId: string, on: boolean) => {
    if (!conversationId) return;
    setConversationConnector(conversationId, serverId, on);
    setSwitches(readConversationConnectors(conversationId));
  };
  const signIn = async (serverId: string) => {
    setSigningIn(serverId);
    setSignInError(null);
    try {
      const { getMcpRuntime } = await import('./mcpHub');
      const view = await getMcpRuntime().login(serverId);
      if (view.status === 'error' && view.error) setSignInError({ id: serverId, text: view.error });
    } catch (error) {
      const text = error instanceof Error && error.message !== '' ? error.message : String(error);
      setSignInError({ id: serverId, text });
    } finally {
      setSigningIn(null);
      await reloadServers();
    }
  };
  const toggleWrite = (serverId: string, on: boolean) => {
    if (!conversationId) return;
    setConversationWrite(conversationId, serverId, on);
    setSwitches(readConversationConnectors(conversationId));
  };

  return (
    <div ref={rootRef} className="relative inline-block">
      <button
        type="button"
        aria-label={t('composer.mcpAria')}
        aria-expanded={open}
        data-testid="mcp-connectors-button"
        data-active={switchedOn.length > 0 ? 'true' : 'false'}
        onClick={() => setOpen((o) => !o)}
        className={`inline-flex h-8 items-center gap-1 rounded-md px-2 text-xs ${
          switchedOn.length > 0 ? 'bg-brand/15 text-brand' : 'text-muted-foreground hover:bg-accent'
        }`}
      >
        {logos.length > 0 ? (
          logos.map((logo, i) => <img key={i} src={logo} alt="" className="size-4" />)
        ) : (
          <Plug className="size-4" aria-hidden />
        )}
        {withoutLogo > 0 && <span>{withoutLogo}</span>}
      </button>
      {open && (
        <div
          role="menu"
          data-testid="mcp-connectors-menu"
          className="absolute bottom-full left-0 z-50 mb-1 flex w-72 flex-col gap-1 rounded-md border border-border bg-popover p-2 text-sm shadow-lg"
        >
          {servers.length === 0 && (
            <p className="text-xs text-muted-foreground">{t('composer.mcpEmpty')}</p>
          )}
          {servers.map((server) => {
            const on = switches.connectors.includes(server.id);
            const write = switches.write.includes(server.id);
            const logo = catalogLogoForUrl(catalog, server.url);
            return (
              <div
                key={server.id}
                className="flex flex-col gap-1"
                data-testid="mcp-connector-row"
                data-status={server.status}
              >
                <div className="flex items-center gap-2">
                  {logo && <img src={logo} alt="" className="size-4" />}
                  <span className="flex-1 truncate">{server.name}</span>
                  {on && (
                    <button
                      type="button"
                      data-testid="mcp-connector-write"
                      aria-pressed={write}
                      className="rounded px-1 text-xs text-muted-foreground hover:bg-accent"
                      onClick={() => toggleWrite(server.id, !write)}
                    >
                      {write ? t('composer.mcpWriteOn') : t('composer.mcpAllowWrite')}
                    </button>
                  )}
                  <input
                    type="checkbox"
                    role="switch"
                    aria-label={server.name}
                    data-testid="mcp-connector-switch"
                    checked={on}
                    onChange={(e) => toggle(server.id, e.target.checked)}
                  />
                </div>
                {server.status === 'needs_login' && (
                  <div className="flex items-center gap-2 text-xs text-muted-foreground">
                    <span className="flex-1">
                      {t('composer.mcpNeedsSignIn', { name: server.name })}
                    </span>
                    <button
                      type="button"
                      data-testid="mcp-connector-sign-in"
                      disabled={signingIn === server.id}
                      className="rounded border border-border px-1 hover:bg-accent"
                      onClick={() => void signIn(server.id)}
                    >
                      {t('composer.mcpSignIn')}
                    </button>
                  </div>
                )}
                {signInError?.id === server.id && (
                  <span
                    className="break-all text-xs text-destructive"
                    data-testid="mcp-connector-sign-in-error"
                  >
                    {signInError.text}
                  </span>
                )}
              </div>
            );
          })}
          {switchedOnTools > MAX_MCP_TOOLS_PER_REQUEST && (
            <p className="text-xs text-amber-700" role="note" data-testid="mcp-connectors-tool-cap">
              {t('composer.mcpToolCap', {
                count: switchedOnTools,
                max: MAX_MCP_TOOLS_PER_REQUEST,
              })}
            </p>
          )}
          <button
            type="button"
            data-testid="mcp-connectors-browse"
            className="mt-1 rounded px-1 py-1 text-left text-xs hover:bg-accent"
            onClick={() => {
              setOpen(false);
              chat.openSettingsFocus({ category: 'mcp' });
            }}
          >
            {t('composer.mcpBrowse')}
          </button>
        </div>
      )}
    </div>
  );
}
