// PLACEHOLDER: the real Complete sign-up screen replaces this one in a later change.
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function CompleteSignupPage() {
  return (
    <AccountPageFrame title="Complete sign-up">
      <PlaceholderNotice name="CompleteSignupPage" />
    </AccountPageFrame>
  );
}
