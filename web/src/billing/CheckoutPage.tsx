// "/checkout": the answer to a return from the payment page, the plan chooser, or the way on
// to the maker's web checkout page.
import { useEffect } from 'react';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { useLocale } from '@/locales/LocaleContext';
import { useLocation } from '@/shell/routing';
import { WEB_CHECKOUT_URL } from './billingClient';
import { PlanChooser } from './PlanChooser';

export function CheckoutPage() {
  const { t } = useLocale();
  const location = useLocation();
  const query = new URLSearchParams(location.search);
  const billing = query.get('billing');
  const result = billing === 'success' || billing === 'cancel' ? billing : null;
  const choose = query.get('choose') === '1';
  const redirect = !result && !choose;

  useEffect(() => {
    if (redirect) window.location.replace(`${WEB_CHECKOUT_URL}${location.search}`);
  }, [redirect, location.search]);

  if (choose) return <PlanChooser />;
  if (result)
    return (
      <AccountPageFrame
        title={t(result === 'success' ? 'checkout.completed' : 'checkout.canceled')}
        subtitle={t('checkout.subtitle')}
      >
        <p data-testid="checkout-result">
          {t(result === 'success' ? 'checkout.returnToApp' : 'checkout.returnToAppCancel')}
        </p>
      </AccountPageFrame>
    );
  return (
    <div className="flex min-h-dvh items-center justify-center text-sm text-muted-foreground">
      Redirecting to checkout…
    </div>
  );
}
