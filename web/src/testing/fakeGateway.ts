// A stand-in for the gateway in page tests: answers fetch calls from a table of routes by
// "METHOD /path" and records every request.
import { vi } from 'vitest';

export interface GatewayRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

export type GatewayRoute = (request: GatewayRequest) => Response | Promise<Response>;

export function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

export function installFakeGateway(routes: Record<string, GatewayRoute>) {
  const requests: GatewayRequest[] = [];
  const fetchMock = vi.fn(async (input: string, init: RequestInit = {}) => {
    const url = new URL(input, 'http://page.test');
    const method = (init.method ?? 'GET').toUpperCase();
    const request: GatewayRequest = {
      method,
      path: url.pathname,
      headers: (init.headers ?? {}) as Record<string, string>,
      body: typeof init.body === 'string' ? (JSON.parse(init.body) as unknown) : undefined,
    };
    requests.push(request);
    const route = routes[`${method} ${url.pathname}`];
    if (!route) throw new TypeError('Failed to fetch');
    return route(request);
  });
  vi.stubGlobal('fetch', fetchMock);
  return {
    requests,
    routes,
    count: (key: string) => requests.filter((r) => `${r.method} ${r.path}` === key).length,
  };
}

/** A JWT-shaped token that expires `secondsAhead` from now. */
export function tokenExpiringIn(secondsAhead: number, nowMs = Date.now()): string {
  const payload = btoa(JSON.stringify({ exp: Math.floor(nowMs / 1000) + secondsAhead }))
    .replace(/\+/g, '-')
    .replace(/\//g, '_')
    .replace(/=+$/, '');
  return `eyJhbGciOiJIUzI1NiJ9.${payload}.sig`;
}

/** A fake desktop token store: the two token commands backed by a map. */
export function tokenCommands(store: Map<string, string> = new Map()) {
  const get = (name: string) => () => store.get(name) ?? null;
  const set = (name: string) => (args: Record<string, unknown>) => {
    const token = typeof args.token === 'string' ? args.token.trim() : '';
    if (token) store.set(name, token);
    else store.delete(name);
    return null;
  };
  return {
    store,
    handlers: {
      auth_get_access_token: get('access'),
      auth_set_access_token: set('access'),
      auth_get_refresh_token: get('refresh'),
      auth_set_refresh_token: set('refresh'),
    },
  };
}
