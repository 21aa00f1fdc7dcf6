// The catalog of MCP services the settings offer by name: a built-in one, replaced by the
// gateway's when that one is valid and newer.
import { normalizeMcpServerUrl, type McpServerDraft, type McpTransport } from './mcpServerConfig';
import { isJsonObject } from './mcpRpc';
import halvaneLogo from './logos/halvane.svg?inline';

export const MCP_CATALOG_SCHEMA = 'quorvel-mcp-catalog/v1';
const CATALOG_TIMEOUT_MS = 5_000;
const CATALOG_ID = /^[a-z0-9][a-z0-9-]{0,31}$/;

export interface McpCatalogRegion {
  id: string;
  url: string;
}

export interface McpCatalogService {
  id: string;
  name: string;
  logo?: string;
  transport: McpTransport;
  auth: 'oauth' | 'none';
  defaultRegion?: string;
  regions: McpCatalogRegion[];
}

export interface McpCatalog {
  schema: typeof MCP_CATALOG_SCHEMA;
  version: number;
  services: McpCatalogService[];
}

export const BUILT_IN_MCP_CATALOG: McpCatalog = {
  schema: MCP_CATALOG_SCHEMA,
  version: 2,
  services: [
    {
      id: 'halvane-home',
      name: 'Halvane Home',
      logo: '/mcp/halvane.svg',
      transport: 'http',
      auth: 'oauth',
      defaultRegion: 'global',
      regions: [
        { id: 'global', url: 'https://mcp.halvane-home.com/mcp' },
        { id: 'cn', url: 'https://mcp.halvane-home.cn/mcp' },
        { id: 'eu', url: 'https://eu.mcp.halvane-home.com/mcp' },
        { id: 'us', url: 'https://us.mcp.halvane-home.com/mcp' },
      ],
    },
  ],
};

function checkService(value: unknown): string | null {
  if (!isJsonObject(value)) return 'mcp_catalog_service';
  if (typeof value.id !== 'string' || !CATALOG_ID.test(value.id)) return 'mcp_catalog_service_id';
  if (typeof value.name !== 'string' || value.name.trim() === '') return 'mcp_catalog_service_name';
  if (!['http', 'sse', 'stdio'].includes(value.transport as string)) return 'mcp_catalog_transport';
  if (value.auth !== 'oauth' && value.auth !== 'none') return 'mcp_catalog_auth';
  if (!Array.isArray(value.regions) || value.regions.length === 0) return 'mcp_catalog_regions';
  for (const region of value.regions) {
    if (!isJsonObject(region)) return 'mcp_catalog_region';
    if (typeof region.id !== 'string' || !CATALOG_ID.test(region.id))
      return 'mcp_catalog_region_id';
    if (typeof region.url !== 'string' || !region.url.startsWith('https://')) {
      return 'mcp_catalog_region_url';
    }
  }
  if (
    value.defaultRegion !== undefined &&
    !value.regions.some((r) => isJsonObject(r) && r.id === value.defaultRegion)
  ) {
    return 'mcp_catalog_default_region';
  }
  if (
    value.logo !== undefined &&
    (typeof value.logo !== 'string' ||
      !(value.logo.startsWith('/') || value.logo.startsWith('https://')))
  ) {
    return 'mcp_catalog_logo';
  }
  return null;
}

/** The catalog, or the code of its first fault. */
export function validateMcpCatalog(value: unknown): McpCatalog | string {
  if (!isJsonObject(value)) return 'mcp_catalog_invalid';
  if (value.schema !== MCP_CATALOG_SCHEMA) return 'mcp_catalog_schema';
  if (typeof value.version !== 'number' || !Number.isInteger(value.version) || value.version < 1) {
    return 'mcp_catalog_version';
  }
  if (!Array.isArray(value.services) || value.services.length === 0) return 'mcp_catalog_empty';
  const seen = new Set<string>();
  for (const service of value.services) {
    const fault = checkService(service);
    if (fault) return fault;
    const id = (service as McpCatalogService).id;
    if (id === 'custom' || seen.has(id)) return 'mcp_catalog_id';
    seen.add(id);
  }
  return value as unknown as McpCatalog;
}

export async function fetchMcpCatalog(
  apiBase: string,
  fetchFn: typeof fetch = (...args) => fetch(...args),
): Promise<McpCatalog> {
  const base = apiBase.replace(/\/+$/, '');
  if (base === '') return BUILT_IN_MCP_CATALOG;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), CATALOG_TIMEOUT_MS);
  try {
    const response = await fetchFn(`${base}/v1/mcp/catalog`, {
      headers: { accept: 'application/json' },
      signal: controller.signal,
    });
    if (response.status < 200 || response.status > 299) return BUILT_IN_MCP_CATALOG;
    const catalog = validateMcpCatalog(JSON.parse(await response.text()));
    if (typeof catalog === 'string') return BUILT_IN_MCP_CATALOG;
    return catalog.version > BUILT_IN_MCP_CATALOG.version ? catalog : BUILT_IN_MCP_CATALOG;
  } catch {
    return BUILT_IN_MCP_CATALOG;
  } finally {
    clearTimeout(timer);
  }
}

export function regionOf(service: McpCatalogService, regionId?: string): McpCatalogRegion {
  return (
    service.regions.find((r) => r.id === regionId) ??
    service.regions.find((r) => r.id === service.defaultRegion) ??
    service.regions[0]!
  );
}

export function configFromCatalogService(
  service: McpCatalogService,
  regionId?: string,
): McpServerDraft {
  const draft: McpServerDraft = { name: service.name, transport: service.transport, enabled: true };
  if (service.transport !== 'stdio') draft.url = regionOf(service, regionId).url;
  return draft;
}

// The logos the page carries, by the address a catalog names them with. The page draws
// pictures from data and blob addresses only (its policy), so a logo the page does not carry
// (a remote address, another path) is not drawn at all rather than drawn broken.
const BUNDLED_LOGOS: Readonly<Record<string, string>> = { '/mcp/halvane.svg': halvaneLogo };

/** The drawable picture of a catalog logo address, or null when the page does not carry it. */
export function catalogLogoImage(logo: string | undefined): string | null {
  return logo !== undefined && Object.hasOwn(BUNDLED_LOGOS, logo) ? BUNDLED_LOGOS[logo]! : null;
}

export function catalogLogoForUrl(
  catalog: McpCatalog,
  serverUrl: string | undefined,
): string | null {
  if (!serverUrl) return null;
  let normalized: string;
  try {
    normalized = normalizeMcpServerUrl(serverUrl);
  } catch {
    return null;
  }
  for (const service of catalog.services) {
    const matches = service.regions.some((region) => {
      try {
        return normalizeMcpServerUrl(region.url) === normalized;
      } catch {
        return false;
      }
    });
    if (matches) return catalogLogoImage(service.logo);
  }
  return null;
}
