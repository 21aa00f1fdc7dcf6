// PLACEHOLDER: the real Account security screen replaces this one in a later change.
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function AccountSecurityPage() {
  return (
    <AccountPageFrame title="Account security">
      <PlaceholderNotice name="AccountSecurityPage" />
    </AccountPageFrame>
  );
}
