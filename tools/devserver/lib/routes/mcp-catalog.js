// GET /v1/mcp/catalog: this gateway publishes no catalogue of its own, so the page keeps
// its built-in one (a 404 is the expected answer).
import { fail } from '../http.js';

export function register(router) {
  router.get('/v1/mcp/catalog', () => fail(404, 'not_found'));
}
