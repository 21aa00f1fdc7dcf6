// PLACEHOLDER: the real Create account screen replaces this one in a later change.
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function RegisterPage() {
  return (
    <AccountPageFrame title="Create account">
      <PlaceholderNotice name="RegisterPage" />
    </AccountPageFrame>
  );
}
