// The billing strips of the application frame, whose code loads only when one has something to
// say: the return from checkout ("?billing=…" on the address) and a preview account's
// low-messages warning.
import { useAuth } from '@/auth/AuthContext';
import { firstUseComponent } from '@/kit/firstUseComponent';
import { useLocation } from '@/shell/routing';
import { previewBannerVisible } from './previewAccount';

const BillingReturnBanner = firstUseComponent<{ returned: boolean }>(
  () => import('./BillingReturnBanner').then((m) => m.BillingReturnBanner),
  { shownWhen: (props) => props.returned },
);

const PreviewPassBanner = firstUseComponent<{ due: boolean }>(
  () => import('./PreviewPassBanner').then((m) => m.PreviewPassBanner),
  { shownWhen: (props) => props.due },
);

export function BillingReturnHost() {
  const { search } = useLocation();
  return <BillingReturnBanner returned={new URLSearchParams(search).has('billing')} />;
}

/** The banner itself remembers a dismissal for the session. */
export function PreviewPassHost() {
  const { user } = useAuth();
  return <PreviewPassBanner due={previewBannerVisible(user, false)} />;
}
