import { describe, expect, it } from 'vitest';
import {
  BUILT_IN_MCP_CATALOG,
  catalogLogoForUrl,
  configFromCatalogService,
  fetchMcpCatalog,
  validateMcpCatalog,
} from './mcpCatalog';

const service = {
  id: 'svc',
  name: 'Svc',
  transport: 'http',
  auth: 'oauth',
  regions: [{ id: 'eu', url: 'https://eu.svc.example/mcp' }],
};
const catalog = (
  over: Record<string, unknown> = {},
  serviceOver: Record<string, unknown> = {},
) => ({
  schema: 'quorvel-mcp-catalog/v1',
  version: 3,
  services: [{ ...service, ...serviceOver }],
  ...over,
});

describe('validateMcpCatalog', () => {
  it.each([
    ['not an object', [], 'mcp_catalog_invalid'],
    ['schema', catalog({ schema: 'x' }), 'mcp_catalog_schema'],
    ['version', catalog({ version: 0 }), 'mcp_catalog_version'],
    ['version not integer', catalog({ version: 2.5 }), 'mcp_catalog_version'],
    ['no services', catalog({ services: [] }), 'mcp_catalog_empty'],
    ['service not an object', catalog({ services: ['x'] }), 'mcp_catalog_service'],
    ['service id', catalog({}, { id: '-a' }), 'mcp_catalog_service_id'],
    ['service name', catalog({}, { name: ' ' }), 'mcp_catalog_service_name'],
    ['transport', catalog({}, { transport: 'ws' }), 'mcp_catalog_transport'],
    ['auth', catalog({}, { auth: 'basic' }), 'mcp_catalog_auth'],
    ['regions', catalog({}, { regions: [] }), 'mcp_catalog_regions'],
    ['region', catalog({}, { regions: [1] }), 'mcp_catalog_region'],
    [
      'region id',
      catalog({}, { regions: [{ id: 'EU', url: 'https://a' }] }),
      'mcp_catalog_region_id',
    ],
    [
      'region url',
      catalog({}, { regions: [{ id: 'eu', url: 'http://a.example/mcp' }] }),
      'mcp_catalog_region_url',
    ],
    ['default region', catalog({}, { defaultRegion: 'us' }), 'mcp_catalog_default_region'],
    ['logo', catalog({}, { logo: 'x.png' }), 'mcp_catalog_logo'],
    ['id custom', catalog({}, { id: 'custom' }), 'mcp_catalog_id'],
    ['duplicate id', catalog({ services: [service, service] }), 'mcp_catalog_id'],
  ])('%s', (_name, value, code) => expect(validateMcpCatalog(value)).toBe(code));

  it('accepts the built-in catalog', () => {
    expect(validateMcpCatalog(BUILT_IN_MCP_CATALOG)).toBe(BUILT_IN_MCP_CATALOG);
  });
});

describe('fetchMcpCatalog', () => {
  const reply = (status: number, body: unknown) => async () =>
    new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
  it.each([
    ['a newer valid catalog', 3, reply(200, catalog())],
    ['the same version', 2, reply(200, catalog({ version: 2 }))],
    ['a 404', 2, reply(404, catalog())],
    ['not JSON', 2, reply(200, '<html>')],
    ['invalid', 2, reply(200, catalog({}, { id: 'custom' }))],
    ['a network failure', 2, async () => Promise.reject(new Error('down'))],
  ])('%s gives version %s', async (_name, version, fetchFn) => {
    expect((await fetchMcpCatalog('https://gw.example/', fetchFn as typeof fetch)).version).toBe(
      version,
    );
  });
  it('no base: the built-in catalog', async () => {
    expect(await fetchMcpCatalog('')).toBe(BUILT_IN_MCP_CATALOG);
  });
});

describe('catalog use', () => {
  it('builds a configuration from the chosen, default or first region', () => {
    const svc = BUILT_IN_MCP_CATALOG.services[0]!;
    expect(configFromCatalogService(svc, 'eu').url).toBe(
      svc.regions.find((r) => r.id === 'eu')!.url,
    );
    expect(configFromCatalogService(svc, 'mars').url).toBe(svc.regions[0]!.url);
    expect(configFromCatalogService({ ...svc, transport: 'stdio' })).toEqual({
      name: svc.name,
      transport: 'stdio',
      enabled: true,
    });
  });
  it('finds a logo by normalised address, as a picture the page carries', () => {
    const logo = catalogLogoForUrl(BUILT_IN_MCP_CATALOG, 'https://user@MCP.Halvane-Home.cn/mcp/#x');
    expect(logo).toMatch(/^data:image\/svg\+xml,/);
    expect(catalogLogoForUrl(BUILT_IN_MCP_CATALOG, 'https://other.example/mcp')).toBeNull();
    expect(catalogLogoForUrl(BUILT_IN_MCP_CATALOG, 'nope')).toBeNull();
    // A logo the page does not carry is not drawn: a remote one would be fetched from a
    // server of the catalog's choosing, and the page's policy refuses it anyway.
    const remote = catalog({}, { logo: 'https://cdn.example/logo.png' });
    const checked = validateMcpCatalog(remote);
    if (typeof checked === 'string') throw new Error(checked);
    expect(catalogLogoForUrl(checked, checked.services[0]!.regions[0]!.url)).toBeNull();
  });
});
