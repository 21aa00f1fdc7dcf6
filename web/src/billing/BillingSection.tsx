// The plan-and-billing block of Settings → General → Account: the current plan and price,
// checkout or an in-place plan change, the billing interval, the customer portal, and the
// application for a team plan.
import { useEffect, useRef, useState } from 'react';
import { useAuth, type AuthUser } from '@/auth/AuthContext';
import { Button } from '@/kit/Button';
import { mergeClassNames } from '@/kit/mergeClassNames';
import { useConfirmDialog } from '@/kit/useConfirmDialog';
import { useLocale } from '@/locales/LocaleContext';
import { SettingsBlock, SettingsError, SettingsHint } from '@/settings/settingsBlocks';
import { openExternalUrl } from '@/shell/externalLinks';
import { Link } from '@/shell/routing';
import {
  billingErrorCode,
  billingErrorKey,
  confirmUpgradeCharge,
  billingErrorMessage,
  changeBillingInterval,
  fetchBillingStatus,
  fetchFreshTier,
  formatPlanPrice,
  hasPlanAlready,
  isPaidTier,
  isPlanChangedInPlace,
  needsPaidUpgradeConfirmation,
  openBillingPortalUrl,
  startCheckout,
  waitForPlanChange,
  type BillingInterval,
  type BillingStatus,
  type PaidPlan,
} from './billingClient';
import { billingChoices } from './billingChoices';
import { TeamApplicationPanel } from './TeamApplicationPanel';

type Busy = PaidPlan | 'interval' | 'portal' | null;

export const PLAN_NAME_KEYS: Record<string, string> = {
  pro_plus: 'auth.planProPlus',
  pro: 'auth.planPro',
  standard: 'auth.planStandard',
};

export function BillingSection({
  user,
  expandTeamApply,
}: {
  user: AuthUser;
  expandTeamApply: boolean;
}) {
  const { t, locale } = useLocale();
  const { refreshMe } = useAuth();
  const { confirm, dialog } = useConfirmDialog();
  const [status, setStatus] = useState<BillingStatus | null>(null);
  const [loading, setLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [interval, setInterval] = useState<BillingInterval>('month');
  const [busy, setBusy] = useState<Busy>(null);
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState('');
  const visible = user.billingVisible !== false;
  const tier = user.accountTier ?? 'free';

  // A failure shows under the plan buttons and is brought into view: the click that caused it
  // must not look dead because its answer sits below the fold.
  const errorBox = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (error) errorBox.current?.scrollIntoView?.({ block: 'nearest' });
  }, [error]);

  useEffect(() => {
    if (!visible) return;
    let live = true;
    setLoading(true);
    fetchBillingStatus()
      .then(
        (next) => live && setStatus(next),
        () => live && setStatus(null),
      )
      .finally(() => {
        if (!live) return;
        setLoading(false);
        setLoaded(true);
      });
    return () => {
      live = false;
    };
  }, [visible]);

  // The waiting line goes as soon as the plan is paid.
  useEffect(() => {
    if (isPaidTier(tier)) setWaiting(false);
  }, [tier]);

  if (!visible) return null;

  const choices = billingChoices({ tier, region: user.region, loaded, status });
  const cn = user.region === 'cn';
  const pricing = user.subscriptionPricing;
  const price = (forInterval: BillingInterval) =>
    pricing ? formatPlanPrice(pricing, forInterval, locale) : null;
  const shownInterval: BillingInterval =
    interval === 'year' && choices.yearlyOffered ? 'year' : 'month';
  const priceText = (() => {
    const text = price(shownInterval);
    if (!text) return null;
    return `${text} ${t(shownInterval === 'year' ? 'settings.billingPerYear' : 'settings.billingPerMonth')}`;
  })();

  // Inside Settings the checkout page's "try again from Settings" would not fit: the catch-all
  // failure reads as the billing block's own.
  const fail = (failure: unknown, fallback: string) => {
    const code = billingErrorCode(failure, fallback);
    setError(
      billingErrorKey(code) === 'checkout.error'
        ? t('settings.billingError')
        : billingErrorMessage(code, t),
    );
  };

  const errorLine = error ? (
    <div ref={errorBox}>
      <SettingsError testId="billing-error">{error}</SettingsError>
    </div>
  ) : null;

  const upgrade = async (plan: PaidPlan) => {
    setError('');
    setBusy(plan);
    try {
      const fresh = await fetchFreshTier(refreshMe);
      if (fresh === null) {
        setError(billingErrorMessage('checkout_failed', t));
        return;
      }
      if (hasPlanAlready(fresh, plan)) {
        setError(billingErrorMessage(plan === 'pro_plus' ? 'already_pro_plus' : 'already_pro', t));
        return;
      }
      const confirmed = needsPaidUpgradeConfirmation(fresh, plan);
      if (confirmed && !(await confirmUpgradeCharge(confirm, t))) return;
      const answer = await startCheckout(plan, plan === 'pro_plus' ? 'month' : interval, confirmed);
      if (isPlanChangedInPlace(answer)) {
        await refreshMe();
        return;
      }
      await openExternalUrl(answer.url ?? '');
      setBusy(null);
      setWaiting(true);
      await waitForPlanChange(refreshMe);
      setWaiting(false);
    } catch (failure) {
      fail(failure, 'checkout_failed');
    } finally {
      setBusy(null);
    }
  };

  const chooseInterval = async (next: BillingInterval) => {
    setInterval(next);
    if (!(isPaidTier(tier) && tier !== 'pro_plus' && choices.yearlyOffered)) return;
    setError('');
    setBusy('interval');
    try {
      await changeBillingInterval(next);
      await refreshMe();
    } catch (failure) {
      fail(failure, 'checkout_failed');
    } finally {
      setBusy(null);
    }
  };

  const manage = async () => {
    setError('');
    setBusy('portal');
    try {
      const { url } = await openBillingPortalUrl();
      await openExternalUrl(url);
    } catch (failure) {
      fail(failure, 'portal_failed');
    } finally {
      setBusy(null);
    }
  };

  const anyBusy = busy !== null;
  const planName = t(PLAN_NAME_KEYS[tier] ?? 'auth.planFree');
  return (
    <SettingsBlock heading={t('settings.billingHeading')} testId="billing-section">
      <p data-testid="billing-plan">
        {planName}
        {isPaidTier(tier) && priceText ? ` · ${priceText}` : ''}
      </p>
      {status?.subscription?.pastDue ? (
        <p className="text-destructive">{t('settings.billingPastDue')}</p>
      ) : status?.subscription?.cancelScheduled ? (
        <SettingsHint>{t('settings.billingCancelScheduled')}</SettingsHint>
      ) : null}
      {cn ? (
        <SettingsHint>{t('settings.billingCnUnavailable')}</SettingsHint>
      ) : loading ? (
        <SettingsHint>{t('settings.billingLoading')}</SettingsHint>
      ) : loaded && !status?.configured ? (
        <SettingsHint>{t('settings.billingUnavailable')}</SettingsHint>
      ) : null}
      {choices.anyPlanChoice || choices.manage ? (
        <SettingsHint>{t('settings.billingRecurringNote')}</SettingsHint>
      ) : null}
      {choices.anyPlanChoice ? (
        <>
          <SettingsHint>{t('settings.billingMoneyBackNote')}</SettingsHint>
          <p className="font-medium">{t('settings.billingChoosePlan')}</p>
        </>
      ) : null}
      {choices.intervalSwitch ? (
        <div
          role="group"
          aria-label={t('settings.billingIntervalLabel')}
          data-testid="billing-interval"
          className="flex gap-1"
        >
          {(['month', 'year'] as const).map((option) => (
            <Button
              key={option}
              size="sm"
              variant={interval === option ? 'default' : 'outline'}
              aria-pressed={interval === option}
              disabled={anyBusy}
              onClick={() => void chooseInterval(option)}
            >
              {busy === 'interval' && interval === option
                ? t('settings.billingIntervalChangeBusy')
                : t(
                    option === 'month'
                      ? 'settings.billingIntervalMonthly'
                      : 'settings.billingIntervalYearly',
                  )}
            </Button>
          ))}
        </div>
      ) : null}
      {choices.standard && priceText ? <p data-testid="billing-price">{priceText}</p> : null}
      {choices.standard ? (
        <Button
          data-testid="billing-upgrade-standard"
          disabled={anyBusy}
          onClick={() => void upgrade('standard')}
        >
          {busy === 'standard' ? t('settings.billingUpgradeBusy') : t('settings.billingUpgrade')}
        </Button>
      ) : null}
      {choices.pro ? (
        <Button
          data-testid="billing-upgrade-pro"
          variant={tier === 'free' ? 'secondary' : 'default'}
          disabled={anyBusy}
          onClick={() => void upgrade('pro')}
        >
          {busy === 'pro'
            ? t('settings.billingUpgradeProBusy')
            : t(
                tier === 'free'
                  ? 'settings.billingUpgradeProFromFree'
                  : 'settings.billingUpgradePro',
              )}
        </Button>
      ) : null}
      {choices.proPlus ? (
        <Button
          data-testid="billing-upgrade-pro-plus"
          disabled={anyBusy}
          onClick={() => void upgrade('pro_plus')}
        >
          {busy === 'pro_plus'
            ? t('settings.billingUpgradeProPlusBusy')
            : t(
                tier === 'free'
                  ? 'settings.billingUpgradeProPlusFromFree'
                  : 'settings.billingUpgradeProPlus',
              )}
        </Button>
      ) : null}
      {choices.manage ? null : errorLine}
      {choices.anyPlanChoice && !cn ? (
        <Link
          to="/checkout?choose=1"
          className="text-sm underline"
          data-testid="billing-checkout-link"
        >
          {t(
            tier === 'free'
              ? 'settings.billingChooseOnCheckout'
              : 'settings.billingUpgradeOnCheckout',
          )}
        </Link>
      ) : null}
      {choices.teamApply ? (
        <div className={mergeClassNames(anyBusy && 'pointer-events-none opacity-50')}>
          <TeamApplicationPanel accountEmail={user.email} forceOpen={expandTeamApply} />
        </div>
      ) : null}
      {choices.manage ? (
        <Button
          variant="outline"
          data-testid="billing-manage"
          disabled={anyBusy}
          onClick={() => void manage()}
        >
          {busy === 'portal' ? t('settings.billingPortalBusy') : t('settings.billingManage')}
        </Button>
      ) : null}
      {waiting ? (
        <SettingsHint>
          <span data-testid="billing-waiting">{t('settings.billingWaitingForBrowser')}</span>
        </SettingsHint>
      ) : null}
      {choices.manage ? errorLine : null}
      {dialog}
    </SettingsBlock>
  );
}
