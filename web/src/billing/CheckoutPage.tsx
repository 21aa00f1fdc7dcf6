// PLACEHOLDER: the real Checkout screen replaces this one in a later change.
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function CheckoutPage() {
  return (
    <AccountPageFrame title="Checkout">
      <PlaceholderNotice name="CheckoutPage" />
    </AccountPageFrame>
  );
}
