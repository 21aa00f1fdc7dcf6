// PLACEHOLDER: the real Membership badges screen replaces this one in a later change.
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function MembershipBadgesPage() {
  return (
    <AccountPageFrame title="Membership badges">
      <PlaceholderNotice name="MembershipBadgesPage" />
    </AccountPageFrame>
  );
}
