// Plans and billing: the gateway's billing requests, their error texts, the plan tests, and
// waiting for a payment made in the browser to take effect.
import { fetchMe } from '@/auth/authClient';
import type { AuthUser } from '@/auth/authTypes';
import { accountServiceFetch } from '@/gateway/accountServiceFetch';
import type { ConfirmRequest } from '@/kit/useConfirmDialog';
import type { LocaleContextValue } from '@/locales/LocaleContext';

export type AccountTier = 'free' | 'standard' | 'pro' | 'pro_plus';
export type PaidPlan = 'standard' | 'pro' | 'pro_plus';
export type BillingInterval = 'month' | 'year';

/** A billing request that does not answer within this time fails (no button stays busy). */
export const BILLING_TIMEOUT_MS = 30_000;
/** The maker's web checkout page. */
export const WEB_CHECKOUT_URL = 'https://quorvel.app/checkout';
/** The payment provider's sandbox customer portal: never opened from the client. */
export const SANDBOX_PORTAL_HOST = 'sandbox-portal.quorvel.app';

export interface BillingStatus {
  configured?: boolean;
  checkoutAvailable?: boolean;
  portalAvailable?: boolean;
  provider?: string;
  pricePlans?: { yearly?: unknown; pro?: unknown; list?: unknown; proPlus?: unknown };
  subscription?: { pastDue?: boolean; cancelScheduled?: boolean };
}

export interface CheckoutAnswer {
  mode?: string;
  url?: string;
}

export function billingFetch<T = unknown>(path: string, init: RequestInit = {}): Promise<T> {
  return accountServiceFetch<T>(path, init, {
    codePrefix: 'billing_',
    timeoutMs: BILLING_TIMEOUT_MS,
    contentTypeAlways: true,
    objectErrors: true,
  });
}

export function fetchBillingStatus(): Promise<BillingStatus> {
  return billingFetch<BillingStatus>('/api/billing/stripe');
}

export function startCheckout(
  plan: string,
  interval: string,
  confirmPaidUpgrade = false,
): Promise<CheckoutAnswer> {
  const body: Record<string, unknown> = {
    plan: plan === 'pro_plus' ? 'pro_plus' : plan === 'pro' ? 'pro' : 'standard',
    interval: interval === 'year' ? 'year' : 'month',
  };
  if (confirmPaidUpgrade) body.confirmPaidUpgrade = true;
  return billingFetch<CheckoutAnswer>('/api/billing/checkout', {
    method: 'POST',
    body: JSON.stringify(body),
  });
}

export function changeBillingInterval(interval: BillingInterval): Promise<unknown> {
  return billingFetch('/api/billing/checkout', {
    method: 'POST',
    body: JSON.stringify({ action: 'change_interval', interval }),
  });
}

/** The portal's address, refused when it does not parse or points at the sandbox portal. */
export function checkPortalUrl(address: unknown): string {
  let url: URL;
  try {
    url = new URL(String(address ?? ''));
  } catch {
    throw new Error('billing_portal_url_invalid');
  }
  const host = url.hostname.toLowerCase();
  if (host === SANDBOX_PORTAL_HOST || host.endsWith(`.${SANDBOX_PORTAL_HOST}`))
    throw new Error('billing_sandbox_portal_blocked');
  return url.toString();
}

export async function openBillingPortalUrl(): Promise<{ url: string }> {
  const answer = await billingFetch<{ url?: unknown }>('/api/billing/portal', { method: 'POST' });
  return { url: checkPortalUrl(answer.url) };
}

const BILLING_MESSAGES: Record<string, string> = {
  already_pro: 'settings.billingAlreadyPro',
  active_subscription_exists: 'settings.billingAlreadyPro',
  already_pro_plus: 'settings.billingAlreadyProPlus',
  upgrade_requires_subscription: 'settings.billingUpgradeRequiresSubscription',
  upgrade_confirmation_required: 'settings.billingUpgradeNeedsConfirm',
  verification_required: 'settings.billingVerifyRequired',
  stripe_not_configured: 'settings.billingUnavailable',
  billing_not_available: 'settings.billingUnavailable',
  billing_sandbox_portal_blocked: 'settings.billingUnavailable',
  missing_price_id: 'settings.billingUnavailable',
  cn_checkout_not_implemented: 'settings.billingCnUnavailable',
  portal_requires_customer: 'settings.billingPortalNeedsCustomer',
  portal_provider_unavailable: 'settings.billingPortalNeedsCustomer',
  stripe_checkout_failed: 'settings.billingProviderRejected',
  checkout_failed: 'settings.billingError',
};

export function billingErrorKey(code: string): string {
  return Object.hasOwn(BILLING_MESSAGES, code)
    ? (BILLING_MESSAGES[code] as string)
    : 'checkout.error';
}

export function billingErrorMessage(code: string, t: LocaleContextValue['t']): string {
  return t(billingErrorKey(code));
}

/** The code of a failed billing step ("fallback" when the error carries none). */
export function billingErrorCode(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message.trim() || fallback;
}

export function tierRank(tier: string | null | undefined): number {
  if (tier === 'standard') return 1;
  if (tier === 'pro') return 2;
  if (tier === 'pro_plus') return 3;
  return 0;
}

export function isPaidTier(tier: string | null | undefined): boolean {
  return tierRank(tier) >= 1;
}

export function hasPlanAlready(tier: string | null | undefined, plan: string): boolean {
  if (plan === 'standard') return isPaidTier(tier);
  if (plan === 'pro') return tier === 'pro' || tier === 'pro_plus';
  if (plan === 'pro_plus') return tier === 'pro_plus';
  return false;
}

export function needsPaidUpgradeConfirmation(
  tier: string | null | undefined,
  plan: string,
): boolean {
  return tierRank(tier) >= 1 && tierRank(plan) > tierRank(tier);
}

export function isPlanChangedInPlace(answer: CheckoutAnswer): boolean {
  return answer.mode === 'subscription_update' || answer.mode === 'entitlement_restored';
}

export async function fetchFreshTier(refreshMe: () => Promise<boolean>): Promise<string | null> {
  try {
    const user: AuthUser = await fetchMe();
    await refreshMe();
    return user.accountTier ?? 'free';
  } catch {
    return null;
  }
}

export const PLAN_CHANGE_DELAYS_MS = [0, 800, 1_600, 3_200, 5_000, 8_000, 8_000, 8_000] as const;

export type Sleep = (ms: number) => Promise<void>;
const realSleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Refreshes the session at the fixed delays; stops early when a refresh answers false. */
export async function waitForPlanChange(
  refreshMe: () => Promise<boolean>,
  sleep: Sleep = realSleep,
): Promise<void> {
  for (const delay of PLAN_CHANGE_DELAYS_MS) {
    if (delay > 0) await sleep(delay);
    if (!(await refreshMe())) return;
  }
}

export function priceFormatter(currency: string | undefined, locale: string): Intl.NumberFormat {
  return new Intl.NumberFormat(locale === 'zh-CN' ? 'zh-CN' : 'en-US', {
    style: 'currency',
    currency: currency === 'CNY' ? 'CNY' : 'USD',
  });
}

/** The price of a paid plan for an interval: yearly is ten monthly amounts. */
export function formatPlanPrice(
  pricing: { effectiveMonthly?: number; currency?: string },
  interval: BillingInterval,
  locale: string,
): string | null {
  const monthly = pricing.effectiveMonthly;
  if (typeof monthly !== 'number' || !Number.isFinite(monthly)) return null;
  return priceFormatter(pricing.currency, locale).format(
    interval === 'year' ? monthly * 10 : monthly,
  );
}

/** Asks before an upgrade of a paid plan charges the card on file; true when confirmed. */
export function confirmUpgradeCharge(
  confirm: (request: ConfirmRequest) => Promise<boolean>,
  t: LocaleContextValue['t'],
): Promise<boolean> {
  return confirm({
    title: t('common.appName'),
    message: t('settings.billingUpgradeConfirmCharge'),
    confirmLabel: t('common.confirm'),
    cancelLabel: t('common.cancel'),
  });
}
