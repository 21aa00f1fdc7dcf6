// Agent-team metering: GET "/api/agent-teams/quota" and POST "/api/agent-teams/consume".
// Every signed-in account gets a "deep" quota (4 workers, daily and hourly limits); a consume
// with a send id already seen is not counted twice. Counters live in memory.
import { fail, readJson } from '../http.js';

const LIMITS = { maxWorkers: 4, hourlyLimit: 10, dailyLimit: 20, monthlyLimit: 200 };

export function register(router, ctx) {
  const usage = new Map();
  const usageOf = (userId) => {
    if (!usage.has(userId)) usage.set(userId, { runs: [], sendIds: new Set() });
    return usage.get(userId);
  };
  const statusOf = (userId) => {
    const { runs } = usageOf(userId);
    const now = ctx.now();
    const within = (ms) => runs.filter((t) => now - t < ms).length;
    const quota = {
      mode: 'deep',
      ...LIMITS,
      hourlyUsed: within(3_600_000),
      dailyUsed: within(86_400_000),
      monthlyUsed: within(30 * 86_400_000),
      packCredits: 0,
      orgMonthlyUsed: null,
      orgMonthlyLimit: null,
      activeChatRequests: null,
      loadGateBlocked: false,
      loadGateReason: '',
    };
    quota.allowed =
      quota.hourlyUsed < LIMITS.hourlyLimit && quota.dailyUsed < LIMITS.dailyLimit && quota.monthlyUsed < LIMITS.monthlyLimit;
    return quota;
  };

  router.get('/api/agent-teams/quota', (req) => statusOf(ctx.requireUser(req).id));

  router.post('/api/agent-teams/consume', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    const workers = Number(body.worker_count);
    if (typeof body.send_id !== 'string' || !body.send_id || !Number.isInteger(workers) || workers < 1)
      fail(400, 'invalid_request');
    if (workers > LIMITS.maxWorkers) fail(403, 'agent_teams_worker_cap_exceeded', { status: statusOf(user.id) });
    const mine = usageOf(user.id);
    if (!mine.sendIds.has(body.send_id)) {
      const status = statusOf(user.id);
      if (!status.allowed) fail(429, 'agent_teams_quota_exceeded', { status, retryAfterMs: 3_600_000 });
      mine.sendIds.add(body.send_id);
      mine.runs.push(ctx.now());
    }
    return { ok: true, status: statusOf(user.id) };
  });
}
