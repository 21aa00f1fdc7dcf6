// PLACEHOLDER: the real Forgot password screen replaces this one in a later change.
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function ForgotPasswordPage() {
  return (
    <AccountPageFrame title="Forgot password">
      <PlaceholderNotice name="ForgotPasswordPage" />
    </AccountPageFrame>
  );
}
