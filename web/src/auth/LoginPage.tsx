// PLACEHOLDER: the real Sign in screen replaces this one in a later change.
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function LoginPage() {
  return (
    <AccountPageFrame title="Sign in">
      <PlaceholderNotice name="LoginPage" />
    </AccountPageFrame>
  );
}
