// PLACEHOLDER: the real Verify your e-mail screen replaces this one in a later change.
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function VerifyPage() {
  return (
    <AccountPageFrame title="Verify your e-mail">
      <PlaceholderNotice name="VerifyPage" />
    </AccountPageFrame>
  );
}
