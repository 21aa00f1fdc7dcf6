// PLACEHOLDER: the real Preview ended screen replaces this one in a later change.
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function PreviewEndedPage() {
  return (
    <AccountPageFrame title="Preview ended">
      <PlaceholderNotice name="PreviewEndedPage" />
    </AccountPageFrame>
  );
}
