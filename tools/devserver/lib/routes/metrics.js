// Usage metrics: "/api/metrics/<event>" takes the page's fire-and-forget usage records
// ("query", "skill-attach", "agent-team-run") and its repetition-stop reports
// ("quality-incident"). They are kept in memory (the last 200) and listed at
// GET /__devserver/metrics-log, so tests can check what the page reported.
// With the `metricsIngestEnabled` start option the configuration points the page here.
import { fail, readJson } from '../http.js';

const EVENTS = new Set(['query', 'skill-attach', 'agent-team-run', 'quality-incident']);
const KEPT = 200;

export function register(router, ctx) {
  ctx.metricsLog ??= [];
  router.post('/api/metrics/:event', async (req, res, { params }) => {
    if (!EVENTS.has(params.event)) fail(404, 'not_found');
    const body = await readJson(req);
    ctx.metricsLog.push({ event: params.event, body, at: ctx.now() });
    if (ctx.metricsLog.length > KEPT) ctx.metricsLog.splice(0, ctx.metricsLog.length - KEPT);
    return { ok: true };
  });
  router.get('/__devserver/metrics-log', () => ({ entries: ctx.metricsLog }));
  router.post('/__devserver/metrics-log/clear', () => {
    ctx.metricsLog.length = 0;
    return { ok: true };
  });
}
