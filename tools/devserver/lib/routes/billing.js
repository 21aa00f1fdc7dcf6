// Plans and billing, simulated: the status of the account's subscription, checkout and the
// customer portal. No payment provider is involved: checkout and portal answer with pages of
// this server, which the client opens in the system browser like a provider's hosted pages;
// "paying" there (or POST /__devserver/billing/checkout/:id/complete from a test) is the
// provider's payment notification that changes the account's tier.
import { randomBytes } from 'node:crypto';
import { fail, readJson, sendText } from '../http.js';

const PLANS = ['standard', 'pro', 'pro_plus'];
const RANK = { free: 0, standard: 1, pro: 2, pro_plus: 3 };
/** Monthly prices in US dollars; a year costs ten months. */
export const MONTHLY_PRICE = { standard: 9, pro: 20, pro_plus: 60 };

function rank(tier) {
  return RANK[tier] ?? 0;
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function page(title, body) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head>` +
    `<body style="font-family:sans-serif;max-width:32rem;margin:3rem auto"><h1>${escapeHtml(title)}</h1>${body}` +
    '<p><small>Development gateway — nothing is charged.</small></p></body></html>';
}

/** What "/api/auth/me" adds for billing: shown, and the price the subscription pays. */
export function billingFieldsOf(user) {
  const paid = rank(user.accountTier) >= 1;
  return {
    billingVisible: true,
    ...(paid ? { subscriptionPricing: { effectiveMonthly: MONTHLY_PRICE[user.accountTier], currency: 'USD' } } : {}),
  };
}

export function register(router, ctx) {
  const { store } = ctx;
  const sessions = () => store.state.billingSessions;

  function isVerified(user) {
    return user.verificationStatus === 'verified' || user.verificationStatus === undefined;
  }

  router.get('/api/billing/stripe', (req) => {
    const user = ctx.requireUser(req);
    const billing = user.billing ?? {};
    return {
      configured: true,
      checkoutAvailable: true,
      portalAvailable: rank(user.accountTier) >= 1 && Boolean(billing.customerId),
      provider: 'devserver',
      pricePlans: { yearly: true, pro: true, list: true, proPlus: true },
      subscription: { pastDue: false, cancelScheduled: Boolean(billing.cancelScheduled) },
    };
  });

  router.post('/api/billing/checkout', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    if (body.action === 'change_interval') {
      if (rank(user.accountTier) < 1) fail(400, 'upgrade_requires_subscription');
      const interval = body.interval === 'year' ? 'year' : 'month';
      store.update(() => {
        user.billing = { ...(user.billing ?? {}), interval };
      });
      return { ok: true, interval };
    }
    const plan = PLANS.includes(body.plan) ? body.plan : 'standard';
    const interval = body.interval === 'year' ? 'year' : 'month';
    if (!isVerified(user)) fail(403, 'verification_required');
    if (rank(user.accountTier) >= rank(plan)) fail(409, plan === 'pro_plus' ? 'already_pro_plus' : 'already_pro');
    if (rank(user.accountTier) >= 1) {
      // An upgrade of a paid plan charges the card on file: only with the user's confirmation.
      if (body.confirmPaidUpgrade !== true) fail(409, 'upgrade_confirmation_required');
      store.update(() => {
        user.accountTier = plan;
      });
      return { mode: 'subscription_update' };
    }
    const id = randomBytes(12).toString('hex');
    store.update((s) => {
      s.billingSessions.push({ id, userId: user.id, plan, interval, createdAt: ctx.now(), state: 'open' });
    });
    return { mode: 'checkout', url: `${ctx.publicBaseUrl()}/__devserver/billing/checkout/${id}` };
  });

  router.post('/api/billing/portal', async (req) => {
    const user = ctx.requireUser(req);
    await readJson(req).catch(() => ({}));
    if (rank(user.accountTier) < 1 || !user.billing?.customerId) fail(400, 'portal_requires_customer');
    return { url: `${ctx.publicBaseUrl()}/__devserver/billing/portal/${user.billing.customerId}` };
  });

  function openSession(id) {
    const session = sessions().find((s) => s.id === id);
    if (!session) fail(404, 'not_found');
    return session;
  }

  function complete(id) {
    const session = openSession(id);
    if (session.state !== 'open') return session;
    const user = ctx.accounts.byId(session.userId);
    if (!user) fail(404, 'not_found');
    store.update(() => {
      session.state = 'paid';
      user.accountTier = session.plan;
      user.billing = {
        ...(user.billing ?? {}),
        customerId: user.billing?.customerId ?? randomBytes(8).toString('hex'),
        interval: session.interval,
        cancelScheduled: false,
      };
    });
    ctx.log(`billing: ${user.username} paid for ${session.plan} (${session.interval})`);
    return session;
  }

  // The simulated hosted checkout page.
  router.get('/__devserver/billing/checkout/:id', (req, res, { params }) => {
    const session = openSession(params.id);
    const price = MONTHLY_PRICE[session.plan] * (session.interval === 'year' ? 10 : 1);
    const body = session.state === 'open'
      ? `<p>Plan: ${escapeHtml(session.plan)}, ${escapeHtml(session.interval)}ly — $${price}</p>` +
        `<form method="post" action="${escapeHtml(params.id)}/complete"><button>Pay (simulated)</button></form>`
      : '<p>This checkout is finished. Return to Quorvel.</p>';
    sendText(res, 200, page('Checkout', body), 'text/html; charset=utf-8');
  });

  router.post('/__devserver/billing/checkout/:id/complete', (req, res, { params }) => {
    const session = complete(params.id);
    if ((req.headers['content-type'] ?? '').includes('application/json')) return { ok: true, state: session.state };
    sendText(res, 200, page('Payment received', '<p>Your plan is active. Return to Quorvel.</p>'), 'text/html; charset=utf-8');
  });

  // The simulated customer portal: shows the plan and can cancel at the period's end.
  router.get('/__devserver/billing/portal/:customerId', (req, res, { params }) => {
    const user = store.state.users.find((u) => u.billing?.customerId === params.customerId);
    if (!user) fail(404, 'not_found');
    sendText(res, 200, page('Subscription', `<p>Plan: ${escapeHtml(user.accountTier)}</p>`), 'text/html; charset=utf-8');
  });
}
