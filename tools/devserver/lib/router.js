// A small method + path router. Patterns are literal segments and ":name" parameters;
// a route module registers its handlers with `router.get(...)`, `router.post(...)` and so on.
export function createRouter() {
  const routes = [];

  function add(method, pattern, handler) {
    const parts = pattern.split('/').filter(Boolean);
    routes.push({ method, parts, handler, pattern });
  }

  function match(method, pathname) {
    const segments = pathname.split('/').filter(Boolean);
    let pathMatched = false;
    for (const route of routes) {
      if (route.parts.length !== segments.length) continue;
      const params = {};
      let ok = true;
      for (let i = 0; i < route.parts.length && ok; i++) {
        const part = route.parts[i];
        if (part.startsWith(':')) {
          try {
            params[part.slice(1)] = decodeURIComponent(segments[i]);
          } catch {
            ok = false;
          }
        } else ok = part === segments[i];
      }
      if (!ok) continue;
      pathMatched = true;
      if (route.method === method) return { handler: route.handler, params, pattern: route.pattern };
    }
    return pathMatched ? { methodNotAllowed: true } : null;
  }

  const router = { match, routes };
  for (const method of ['GET', 'POST', 'PUT', 'PATCH', 'DELETE']) {
    router[method.toLowerCase()] = (pattern, handler) => add(method, pattern, handler);
  }
  return router;
}
