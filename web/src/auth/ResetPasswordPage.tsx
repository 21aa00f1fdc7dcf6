// PLACEHOLDER: the real Reset password screen replaces this one in a later change.
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function ResetPasswordPage() {
  return (
    <AccountPageFrame title="Reset password">
      <PlaceholderNotice name="ResetPasswordPage" />
    </AccountPageFrame>
  );
}
