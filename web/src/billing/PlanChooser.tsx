// The plan chooser of "/checkout?choose=1".
import { useEffect, useState } from 'react';
import { useAuth } from '@/auth/AuthContext';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { Button } from '@/kit/Button';
import { useConfirmDialog } from '@/kit/useConfirmDialog';
import { useLocale } from '@/locales/LocaleContext';
import { openExternalUrl } from '@/shell/externalLinks';
import { Link } from '@/shell/routing';
import {
  billingErrorCode,
  confirmUpgradeCharge,
  billingErrorMessage,
  fetchFreshTier,
  hasPlanAlready,
  isPlanChangedInPlace,
  needsPaidUpgradeConfirmation,
  startCheckout,
} from './billingClient';

const RETURN_TO = '/checkout?choose=1';

export function PlanChooser() {
  const { t } = useLocale();
  const { user, signedIn, refreshMe } = useAuth();
  const { confirm, dialog } = useConfirmDialog();
  const [freshTier, setFreshTier] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  useEffect(() => {
    if (!signedIn) return;
    let live = true;
    void fetchFreshTier(refreshMe).then((tier) => {
      if (live && tier !== null) setFreshTier(tier);
    });
    return () => {
      live = false;
    };
    // Once per mount: refreshMe changes identity with every session update.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signedIn]);

  if (!signedIn) {
    return (
      <AccountPageFrame title={t('checkout.chooseTitle')} subtitle={t('checkout.chooseLead')}>
        <p className="text-sm">{t('checkout.chooseSignIn')}</p>
        <Button asChild>
          <Link to="/login" state={{ returnTo: RETURN_TO }}>
            {t('checkout.chooseSignInCta')}
          </Link>
        </Button>
        <Link to="/app" className="text-sm underline">
          {t('checkout.backToApp')}
        </Link>
      </AccountPageFrame>
    );
  }

  const tier = freshTier ?? user?.accountTier ?? 'free';
  const choose = async (plan: 'standard' | 'pro') => {
    setBusy(true);
    setError('');
    try {
      const current = (await fetchFreshTier(refreshMe)) ?? 'free';
      if (hasPlanAlready(current, plan)) {
        setError(billingErrorMessage('already_pro', t));
        return;
      }
      const confirmed = needsPaidUpgradeConfirmation(current, plan);
      if (confirmed && !(await confirmUpgradeCharge(confirm, t))) return;
      const answer = await startCheckout(plan, 'month', confirmed);
      if (isPlanChangedInPlace(answer)) await refreshMe();
      else await openExternalUrl(answer.url ?? '');
    } catch (failure) {
      setError(billingErrorMessage(billingErrorCode(failure, 'checkout_failed'), t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AccountPageFrame
      title={t('checkout.chooseTitle')}
      subtitle={t(tier === 'standard' ? 'checkout.chooseUpgradeLead' : 'checkout.chooseLead')}
    >
      <div className="flex flex-col gap-3" data-testid="plan-chooser" data-tier={tier}>
        {tier === 'standard' ? <p className="text-sm">{t('checkout.chooseOnStandard')}</p> : null}
        {tier === 'free' ? (
          <Button disabled={busy} onClick={() => void choose('standard')}>
            {busy ? t('checkout.chooseBusy') : t('checkout.chooseStandardCta')}
          </Button>
        ) : null}
        {tier === 'free' || tier === 'standard' ? (
          <Button
            variant={tier === 'free' ? 'secondary' : 'default'}
            disabled={busy}
            onClick={() => void choose('pro')}
          >
            {t('checkout.chooseProCta')}
          </Button>
        ) : null}
        {error ? (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        ) : null}
        <Link to="/app" className="text-sm underline">
          {t('checkout.backToApp')}
        </Link>
      </div>
      {dialog}
    </AccountPageFrame>
  );
}
