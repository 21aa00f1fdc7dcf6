import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeGateway, json } from '@/testing/fakeGateway';
import { billingChoices } from './billingChoices';
import {
  billingErrorKey,
  billingFetch,
  checkPortalUrl,
  formatPlanPrice,
  hasPlanAlready,
  needsPaidUpgradeConfirmation,
  openBillingPortalUrl,
  PLAN_CHANGE_DELAYS_MS,
  SANDBOX_PORTAL_HOST,
  startCheckout,
  waitForPlanChange,
} from './billingClient';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('billingFetch', () => {
  it.each([
    { body: { error: 'already_pro' }, status: 409, code: 'already_pro' },
    { body: { error: { code: 'already_pro', message: 'x' } }, status: 409, code: 'already_pro' },
    { body: { error: { message: 'missing_price_id' } }, status: 400, code: 'missing_price_id' },
    { body: { error: { type: 'card_error' } }, status: 402, code: 'card_error' },
    { body: { error: {} }, status: 400, code: 'billing_400' },
    { body: null, status: 502, code: 'billing_502' },
    { body: 'not json', status: 500, code: 'billing_500' },
  ])('a $status answer fails with "$code"', async ({ body, status, code }) => {
    installFakeGateway({
      'GET /api/billing/stripe': () =>
        body === null
          ? new Response('', { status })
          : typeof body === 'string'
            ? new Response(body, { status })
            : json(body, status),
    });
    await expect(billingFetch('/api/billing/stripe')).rejects.toThrow(code);
  });

  it('sends JSON content type on every request and the anti-forgery token on changes', async () => {
    document.cookie = 'quorvel_csrf=tok123';
    const gateway = installFakeGateway({
      'GET /api/billing/stripe': () => json({ configured: true }),
      'POST /api/billing/checkout': () => json({ mode: 'checkout', url: 'http://x/' }),
    });
    await billingFetch('/api/billing/stripe');
    await startCheckout('pro_plus', 'year', true);
    const [get, post] = gateway.requests;
    expect(get?.headers['Content-Type']).toBe('application/json');
    expect(get?.headers['X-CSRF-Token']).toBeUndefined();
    expect(post?.headers['X-CSRF-Token']).toBe('tok123');
    expect(post?.body).toEqual({ plan: 'pro_plus', interval: 'year', confirmPaidUpgrade: true });
    document.cookie = 'quorvel_csrf=; expires=Thu, 01 Jan 1970 00:00:00 GMT';
  });

  it.each([
    ['pro', 'month', false, { plan: 'pro', interval: 'month' }],
    ['gold', 'week', false, { plan: 'standard', interval: 'month' }],
  ])('checkout %s/%s sends %j', async (plan, interval, confirm, body) => {
    const gateway = installFakeGateway({ 'POST /api/billing/checkout': () => json({}) });
    await startCheckout(plan, interval, confirm);
    expect(gateway.requests[0]?.body).toEqual(body);
  });

  it('a request that never answers ends with a network failure instead of hanging', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(() => Promise.reject(new DOMException('signal timed out', 'TimeoutError'))),
    );
    await expect(billingFetch('/api/billing/stripe')).rejects.toThrow('billing_timeout');
    expect(billingErrorKey('billing_timeout')).toBe('checkout.error');
  });
});

describe('the portal address', () => {
  it.each([
    ['https://billing.example.com/p/1', null],
    [`https://${SANDBOX_PORTAL_HOST}/p/1`, 'billing_sandbox_portal_blocked'],
    [`https://eu.${SANDBOX_PORTAL_HOST}/p/1`, 'billing_sandbox_portal_blocked'],
    [`https://not${SANDBOX_PORTAL_HOST}/p/1`, null],
    ['not an address', 'billing_portal_url_invalid'],
    [undefined, 'billing_portal_url_invalid'],
  ])('%s → %s', (address, code) => {
    if (code) expect(() => checkPortalUrl(address)).toThrow(code);
    else expect(checkPortalUrl(address)).toBe(address);
  });

  it('refuses a sandbox portal answer before opening it, with the billing-unavailable text', async () => {
    installFakeGateway({
      'POST /api/billing/portal': () => json({ url: `https://a.${SANDBOX_PORTAL_HOST}/x` }),
    });
    const failure = await openBillingPortalUrl().catch((e: Error) => e.message);
    expect(billingErrorKey(String(failure))).toBe('settings.billingUnavailable');
  });
});

describe('billing error texts', () => {
  it.each([
    ['already_pro', 'settings.billingAlreadyPro'],
    ['active_subscription_exists', 'settings.billingAlreadyPro'],
    ['already_pro_plus', 'settings.billingAlreadyProPlus'],
    ['upgrade_requires_subscription', 'settings.billingUpgradeRequiresSubscription'],
    ['upgrade_confirmation_required', 'settings.billingUpgradeNeedsConfirm'],
    ['verification_required', 'settings.billingVerifyRequired'],
    ['stripe_not_configured', 'settings.billingUnavailable'],
    ['billing_not_available', 'settings.billingUnavailable'],
    ['billing_sandbox_portal_blocked', 'settings.billingUnavailable'],
    ['missing_price_id', 'settings.billingUnavailable'],
    ['cn_checkout_not_implemented', 'settings.billingCnUnavailable'],
    ['portal_requires_customer', 'settings.billingPortalNeedsCustomer'],
    ['portal_provider_unavailable', 'settings.billingPortalNeedsCustomer'],
    ['stripe_checkout_failed', 'settings.billingProviderRejected'],
    ['checkout_failed', 'settings.billingError'],
    ['billing_502', 'checkout.error'],
    ['portal_failed', 'checkout.error'],
    ['toString', 'checkout.error'],
  ])('%s → %s', (code, key) => {
    expect(billingErrorKey(code)).toBe(key);
  });
});

describe('plan tests', () => {
  it.each([
    ['free', 'standard', false, false],
    ['free', 'pro', false, false],
    ['standard', 'standard', true, false],
    ['standard', 'pro', false, true],
    ['standard', 'pro_plus', false, true],
    ['pro', 'pro', true, false],
    ['pro', 'pro_plus', false, true],
    ['pro_plus', 'pro', true, false],
    ['pro_plus', 'pro_plus', true, false],
    [undefined, 'pro', false, false],
  ])('tier %s, plan %s: has it %s, confirm %s', (tier, plan, has, confirm) => {
    expect(hasPlanAlready(tier, plan)).toBe(has);
    expect(needsPaidUpgradeConfirmation(tier, plan)).toBe(confirm);
  });
});

describe('the button matrix', () => {
  const offers = { yearly: true, pro: true, proPlus: true };
  const status = (over: object = {}) => ({
    configured: true,
    checkoutAvailable: true,
    portalAvailable: true,
    provider: 'stripe',
    pricePlans: offers,
    ...over,
  });
  it.each([
    // tier, region, status, expected [standard, pro, proPlus, teamApply, manage, interval]
    ['free', 'global', status(), [true, true, true, true, false, true]],
    ['free', 'cn', status(), [false, false, false, false, false, false]],
    ['standard', 'global', status(), [false, true, true, false, true, true]],
    ['pro', 'global', status(), [false, false, true, false, true, true]],
    ['pro_plus', 'global', status(), [false, false, false, false, true, false]],
    ['pro', 'global', status({ provider: 'creem' }), [false, false, true, false, true, false]],
    [
      'free',
      'global',
      status({ pricePlans: { list: true } }),
      [true, true, false, true, false, false],
    ],
    [
      'free',
      'global',
      status({ checkoutAvailable: false }),
      [false, false, false, true, false, false],
    ],
    ['pro', 'global', status({ portalAvailable: false }), [false, false, true, false, false, true]],
    ['pro', 'cn', status(), [false, false, false, false, false, false]],
    ['free', 'global', null, [false, false, false, true, false, false]],
  ])('%s in %s with %j', (tier, region, given, expected) => {
    const c = billingChoices({ tier, region, loaded: true, status: given });
    expect([c.standard, c.pro, c.proPlus, c.teamApply, c.manage, c.intervalSwitch]).toEqual(
      expected,
    );
  });
});

describe('prices', () => {
  it.each([
    ['USD', 'en', 'month', '$20.00'],
    ['USD', 'en', 'year', '$200.00'],
    ['USD', 'zh-CN', 'year', 'US$200.00'],
    ['CNY', 'en', 'year', 'CN¥200.00'],
    ['CNY', 'zh-CN', 'year', '¥200.00'],
    ['EUR', 'en', 'month', '$20.00'],
  ] as const)('%s in %s per %s: %s', (currency, locale, interval, text) => {
    expect(formatPlanPrice({ effectiveMonthly: 20, currency }, interval, locale)).toBe(text);
  });
});

describe('waitForPlanChange', () => {
  it('refreshes eight times at the fixed delays, 34.6 s in all', async () => {
    const slept: number[] = [];
    const refresh = vi.fn(async () => true);
    await waitForPlanChange(refresh, async (ms) => void slept.push(ms));
    expect(refresh).toHaveBeenCalledTimes(8);
    expect(slept).toEqual(PLAN_CHANGE_DELAYS_MS.filter((d) => d > 0));
    expect(slept.reduce((a, b) => a + b, 0)).toBe(34_600);
  });

  it('stops when a refresh answers false', async () => {
    const slept: number[] = [];
    const answers = [true, true, false, true];
    const refresh = vi.fn(async () => answers.shift() ?? true);
    await waitForPlanChange(refresh, async (ms) => void slept.push(ms));
    expect(refresh).toHaveBeenCalledTimes(3);
    expect(slept).toEqual([800, 1_600]);
  });
});
