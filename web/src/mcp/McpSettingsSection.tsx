// The MCP category of the settings: the call limit, one card per configured server with its
// actions, and the form that adds a server from the catalog or by hand.
import { useCallback, useEffect, useState } from 'react';
import { resolveApiBase } from '@/gateway/apiBase';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { useLocale } from '@/locales/LocaleContext';
import {
  BUILT_IN_MCP_CATALOG,
  catalogLogoForUrl,
  configFromCatalogService,
  fetchMcpCatalog,
  type McpCatalog,
  regionOf,
} from './mcpCatalog';
import { mcpErrorText } from './mcpErrorText';
import { getMcpRuntime } from './mcpHub';
import type { McpServerView } from './mcpRuntime';
import { allowedTransports, type McpServerDraft, type McpTransport } from './mcpServerConfig';
import {
  MCP_CALL_LIMIT_DEFAULT,
  MCP_CALL_LIMIT_MAX,
  MCP_CALL_LIMIT_MIN,
  readMcpCallLimit,
  saveMcpCallLimit,
} from './mcpToolCalls';

const KNOWN_REGIONS = new Set(['global', 'cn', 'eu', 'us']);
const selectClass =
  'h-9 w-full rounded-md border border-input bg-background px-2 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring';

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message !== '' ? error.message : fallback;
}

export function McpSettingsSection() {
  const { t } = useLocale();
  const runtime = getMcpRuntime();
  const transports = allowedTransports(runtime.platform);
  const [servers, setServers] = useState<McpServerView[]>([]);
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const [catalog, setCatalog] = useState<McpCatalog>(BUILT_IN_MCP_CATALOG);
  const [limit, setLimit] = useState(String(readMcpCallLimit()));
  const [serviceId, setServiceId] = useState(BUILT_IN_MCP_CATALOG.services[0]?.id ?? 'custom');
  const [regionId, setRegionId] = useState(
    BUILT_IN_MCP_CATALOG.services[0] ? regionOf(BUILT_IN_MCP_CATALOG.services[0]).id : '',
  );
  const [name, setName] = useState('');
  const [transport, setTransport] = useState<McpTransport>('http');
  const [command, setCommand] = useState('');
  const [args, setArgs] = useState('');
  const [url, setUrl] = useState('');
  const [bearer, setBearer] = useState('');
  const [clientId, setClientId] = useState('');
  const [formError, setFormError] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [storeProblem, setStoreProblem] = useState<string | null>(null);

  const reload = useCallback(async () => {
    try {
      setServers(await runtime.list());
    } catch {
      setServers([]);
    }
    const problem = runtime.configStore().storeProblem();
    setStoreProblem(problem ? problem.code : null);
  }, [runtime]);

  // A local server that ends by itself shows as stopped at once.
  useEffect(() => runtime.subscribe(() => void reload()), [runtime, reload]);

  useEffect(() => {
    void reload();
    let live = true;
    void fetchMcpCatalog(resolveApiBase()).then((fetched) => {
      if (!live) return;
      setCatalog(fetched);
      setServiceId((current) => {
        if (current === 'custom' || fetched.services.some((s) => s.id === current)) return current;
        const first = fetched.services[0];
        if (first) setRegionId(regionOf(first).id);
        return first?.id ?? 'custom';
      });
    });
    return () => {
      live = false;
    };
  }, [reload]);

  const service = catalog.services.find((s) => s.id === serviceId) ?? null;

  const act = async (id: string, action: () => Promise<unknown>) => {
    setBusy((b) => ({ ...b, [id]: true }));
    try {
      await action();
    } catch {
      // the card shows the server's status and error, a failed sign-in's reason included
    } finally {
      setBusy((b) => ({ ...b, [id]: false }));
      await reload();
    }
  };

  const add = async () => {
    setFormError(null);
    setAdding(true);
    try {
      let draft: McpServerDraft;
      if (service) {
        if (!transports.includes(service.transport)) throw new Error('mcp_transport_unavailable');
        draft = configFromCatalogService(service, regionId);
      } else {
        draft = { name, transport, enabled: true };
        if (transport === 'stdio') {
          draft.command = command;
          draft.args = args.split(/\s+/).filter((a) => a !== '');
        } else {
          draft.url = url;
          if (bearer.trim()) draft.staticBearer = bearer.trim();
          if (clientId.trim()) draft.oauthClientId = clientId.trim();
        }
      }
      const saved = await runtime.upsert(draft);
      setName('');
      setCommand('');
      setArgs('');
      setUrl('');
      setBearer('');
      setClientId('');
      // The card shows at once, connecting: a first start through a package runner can take
      // many seconds.
      const connecting = runtime.connect(saved.id);
      await reload();
      await connecting;
    } catch (error) {
      setFormError(messageOf(error, 'mcp_save_failed'));
    } finally {
      setAdding(false);
      await reload();
    }
  };

  const regionLabel = (id: string) => (KNOWN_REGIONS.has(id) ? t(`settings.mcpRegion.${id}`) : id);

  return (
    <section className="flex flex-col gap-3 text-sm" data-testid="mcp-settings">
      <h3 className="font-medium">{t('settings.mcpTitle')}</h3>
      <p className="text-muted-foreground">{t('settings.mcpIntro')}</p>
      <label className="flex flex-col gap-1">
        <span className="font-medium">{t('settings.mcpCallLimit')}</span>
        <Input
          type="number"
          min={MCP_CALL_LIMIT_MIN}
          max={MCP_CALL_LIMIT_MAX}
          data-testid="mcp-call-limit"
          value={limit}
          onChange={(e) => setLimit(e.target.value)}
          onBlur={() => setLimit(String(saveMcpCallLimit(limit)))}
        />
        <span className="text-xs text-muted-foreground">
          {t('settings.mcpCallLimitHint', {
            default: MCP_CALL_LIMIT_DEFAULT,
            min: MCP_CALL_LIMIT_MIN,
            max: MCP_CALL_LIMIT_MAX,
          })}
        </span>
      </label>
      {runtime.platform !== 'desktop' && (
        <p className="text-xs text-muted-foreground">{t('settings.mcpStdioDesktopOnly')}</p>
      )}
      {storeProblem && (
        <p className="text-xs text-destructive" data-testid="mcp-store-problem">
          {storeProblem}
        </p>
      )}

      <ul className="flex flex-col gap-2">
        {servers.map((server) => {
          const logo =
            server.status === 'connected' ? catalogLogoForUrl(catalog, server.url) : null;
          return (
            <li
              key={server.id}
              data-testid="mcp-server-card"
              data-server-id={server.id}
              data-status={server.status}
              className="flex flex-col gap-1 rounded-md border border-border p-2"
            >
              <div className="flex items-center gap-2">
                {logo && <img src={logo} alt="" className="size-5" />}
                <span className="font-medium">{server.name}</span>
                <span className="text-xs text-muted-foreground" data-testid="mcp-server-status">
                  {t(`settings.mcpStatus.${server.status}`)}
                </span>
              </div>
              <span className="break-all text-xs text-muted-foreground">
                {server.url ?? server.command}
              </span>
              {server.error && (
                <span
                  className="break-words text-xs text-destructive"
                  data-testid="mcp-server-error"
                  data-code={server.error}
                >
                  {mcpErrorText(t, server.error)}
                </span>
              )}
              {server.detail && (
                <div className="flex flex-col gap-0.5 text-xs">
                  <span className="text-muted-foreground">{t('settings.mcpStderr')}</span>
                  <pre
                    className="max-h-32 overflow-auto whitespace-pre-wrap break-all rounded bg-muted p-1"
                    data-testid="mcp-server-stderr"
                  >
                    {server.detail}
                  </pre>
                </div>
              )}
              <span className="text-xs" data-testid="mcp-server-tools">
                {t('settings.mcpToolCount', { count: server.toolCount })}
              </span>
              <div className="flex flex-wrap gap-1">
                <Button
                  size="sm"
                  variant="outline"
                  data-testid="mcp-server-connect"
                  disabled={busy[server.id]}
                  onClick={() => void act(server.id, () => runtime.connect(server.id))}
                >
                  {t('settings.mcpConnect')}
                </Button>
                {server.transport !== 'stdio' && (
                  <Button
                    size="sm"
                    variant="outline"
                    data-testid="mcp-server-login"
                    disabled={busy[server.id]}
                    onClick={() => void act(server.id, () => runtime.login(server.id))}
                  >
                    {t('settings.mcpLogin')}
                  </Button>
                )}
                <Button
                  size="sm"
                  variant="ghost"
                  data-testid="mcp-server-forget"
                  onClick={() => void act(server.id, () => runtime.forgetTokens(server.id))}
                >
                  {t('settings.mcpForget')}
                </Button>
                <Button
                  size="sm"
                  variant="ghost"
                  data-testid="mcp-server-delete"
                  onClick={() => void act(server.id, () => runtime.remove(server.id))}
                >
                  {t('settings.mcpDelete')}
                </Button>
              </div>
            </li>
          );
        })}
      </ul>

      <div className="flex flex-col gap-2 rounded-md border border-dashed border-border p-2">
        <label className="flex flex-col gap-1">
          <span className="font-medium">{t('settings.mcpService')}</span>
          <select
            className={selectClass}
            data-testid="mcp-add-service"
            value={serviceId}
            onChange={(e) => {
              setServiceId(e.target.value);
              const chosen = catalog.services.find((s) => s.id === e.target.value);
              if (chosen) setRegionId(regionOf(chosen).id);
            }}
          >
            {catalog.services.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
            <option value="custom">{t('settings.mcpServiceCustom')}</option>
          </select>
        </label>
        {service ? (
          <>
            <p className="text-xs text-muted-foreground">{t('settings.mcpKnownHint')}</p>
            {service.regions.length > 1 && (
              <label className="flex flex-col gap-1">
                <span className="font-medium">{t('settings.mcpRegion')}</span>
                <select
                  className={selectClass}
                  data-testid="mcp-add-region"
                  value={regionId}
                  onChange={(e) => setRegionId(e.target.value)}
                >
                  {service.regions.map((r) => (
                    <option key={r.id} value={r.id}>
                      {regionLabel(r.id)}
                    </option>
                  ))}
                </select>
              </label>
            )}
          </>
        ) : (
          <>
            <label className="flex flex-col gap-1">
              <span className="font-medium">{t('settings.mcpName')}</span>
              <Input
                data-testid="mcp-add-name"
                value={name}
                onChange={(e) => setName(e.target.value)}
              />
            </label>
            <label className="flex flex-col gap-1">
              <span className="font-medium">{t('settings.mcpTransport')}</span>
              <select
                className={selectClass}
                data-testid="mcp-add-transport"
                value={transport}
                onChange={(e) => setTransport(e.target.value as McpTransport)}
              >
                {transports.map((tr) => (
                  <option key={tr} value={tr}>
                    {tr}
                  </option>
                ))}
              </select>
            </label>
            {transport === 'stdio' ? (
              <>
                <label className="flex flex-col gap-1">
                  <span className="font-medium">{t('settings.mcpCommand')}</span>
                  <Input
                    data-testid="mcp-add-command"
                    value={command}
                    onChange={(e) => setCommand(e.target.value)}
                  />
                </label>
                <label className="flex flex-col gap-1">
                  <span className="font-medium">{t('settings.mcpArgs')}</span>
                  <Input
                    data-testid="mcp-add-args"
                    value={args}
                    onChange={(e) => setArgs(e.target.value)}
                  />
                </label>
              </>
            ) : (
              <>
                <label className="flex flex-col gap-1">
                  <span className="font-medium">{t('settings.mcpUrl')}</span>
                  <Input
                    data-testid="mcp-add-url"
                    placeholder="https://mcp.example.com/mcp"
                    value={url}
                    onChange={(e) => setUrl(e.target.value)}
                  />
                </label>
                <label className="flex flex-col gap-1">
                  <span className="font-medium">{t('settings.mcpBearer')}</span>
                  <Input
                    type="password"
                    autoComplete="off"
                    data-testid="mcp-add-bearer"
                    value={bearer}
                    onChange={(e) => setBearer(e.target.value)}
                  />
                </label>
                <label className="flex flex-col gap-1">
                  <span className="font-medium">{t('settings.mcpClientId')}</span>
                  <Input
                    data-testid="mcp-add-client-id"
                    value={clientId}
                    onChange={(e) => setClientId(e.target.value)}
                  />
                </label>
              </>
            )}
          </>
        )}
        {formError && (
          <p
            className="break-words text-xs text-destructive"
            data-testid="mcp-add-error"
            data-code={formError}
          >
            {mcpErrorText(t, formError)}
          </p>
        )}
        {adding && (
          <p className="text-xs text-muted-foreground" role="status" data-testid="mcp-add-progress">
            {t('settings.mcpAdding')}
          </p>
        )}
        <Button variant="brand" data-testid="mcp-add" disabled={adding} onClick={() => void add()}>
          {t('settings.mcpAdd')}
        </Button>
      </div>
    </section>
  );
}
