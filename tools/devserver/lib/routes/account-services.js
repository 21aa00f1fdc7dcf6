// Account services the development gateway does not offer, answered the way a gateway
// without them answers, so the page shows its "not available" paths: billing, attested API
// keys and the content guard (the update manifest is in releases.js).
import { fail, readJson } from '../http.js';

export function register(router, ctx) {
  router.get('/api/billing/stripe', (req) => {
    ctx.requireUser(req);
    return {
      configured: false,
      checkoutAvailable: false,
      portalAvailable: false,
      provider: 'none',
      pricePlans: {},
      subscription: { pastDue: false, cancelScheduled: false },
    };
  });
  router.post('/api/billing/checkout', async (req) => {
    ctx.requireUser(req);
    await readJson(req);
    fail(400, 'billing_not_available');
  });
  router.post('/api/billing/portal', async (req) => {
    ctx.requireUser(req);
    await readJson(req);
    fail(400, 'portal_provider_unavailable');
  });

  router.get('/api/zentora/keys', (req) => {
    const user = ctx.requireUser(req);
    return { keys: [], activeCount: 0, maxActiveKeys: 0, tier: user.accountTier, dailyQuota: 0, usedToday: 0, monthlyQuota: 0, usedThisMonth: 0 };
  });
  router.post('/api/zentora/keys', async (req) => {
    ctx.requireUser(req);
    await readJson(req);
    fail(403, 'zentora_disabled');
  });

  router.get('/api/guard/config', () => ({ guardConfigured: false }));

}
