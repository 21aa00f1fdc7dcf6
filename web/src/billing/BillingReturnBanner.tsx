// The status strip after the browser returns from checkout ("?billing=…" on the application).
import { useEffect, useRef, useState } from 'react';
import { useAuth } from '@/auth/AuthContext';
import { useChat } from '@/chat/ChatContext';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { useLocation, useNavigate } from '@/shell/routing';
import { isPaidTier, waitForPlanChange } from './billingClient';

type BannerText =
  | 'settings.billingActivating'
  | 'settings.billingSuccess'
  | 'settings.billingCancel'
  | 'settings.billingUpgradeConfirmInSettings';

const RETURN_PARAMS = ['billing', 'plan', 'interval'];

export function withoutBillingParams(search: string): string {
  const params = new URLSearchParams(search);
  for (const name of RETURN_PARAMS) params.delete(name);
  const rest = params.toString();
  return rest ? `?${rest}` : '';
}

export function BillingReturnBanner() {
  const { t } = useLocale();
  const location = useLocation();
  const navigate = useNavigate();
  const chat = useChat();
  const { user, refreshMe } = useAuth();
  const [text, setText] = useState<BannerText | null>(null);
  const refresh = useRef(refreshMe);
  refresh.current = refreshMe;

  useEffect(() => {
    const value = new URLSearchParams(location.search).get('billing');
    if (value === null) return;
    navigate(`${location.pathname}${withoutBillingParams(location.search)}${location.hash}`, {
      replace: true,
    });
    if (value === 'team_apply') {
      chat.openSettingsFocus({ category: 'general', sub: 'account', section: 'team_apply' });
    } else if (value === 'success') {
      setText('settings.billingActivating');
      void waitForPlanChange(() => refresh.current()).then(() =>
        setText((current) =>
          current === 'settings.billingActivating' ? 'settings.billingSuccess' : current,
        ),
      );
    } else if (value === 'cancel') {
      setText('settings.billingCancel');
    } else if (value === 'upgrade') {
      void refresh.current();
      chat.openSettingsFocus({ category: 'general', sub: 'account' });
      setText('settings.billingUpgradeConfirmInSettings');
    }
  }, [location.pathname, location.search, location.hash, navigate, chat]);

  // A paid plan ends the wait early.
  useEffect(() => {
    if (isPaidTier(user?.accountTier))
      setText((current) =>
        current === 'settings.billingActivating' ? 'settings.billingSuccess' : current,
      );
  }, [user?.accountTier]);

  if (!text) return null;
  return (
    <div
      role="status"
      data-testid="billing-return-banner"
      className="flex items-center gap-2 border-b bg-brand/10 px-4 py-1.5 text-sm"
    >
      <span className="flex-1">{t(text)}</span>
      <Button size="sm" variant="ghost" onClick={() => setText(null)}>
        {t('settings.billingDismiss')}
      </Button>
    </div>
  );
}
