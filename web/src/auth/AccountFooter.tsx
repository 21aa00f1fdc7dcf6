// The account block at the foot of the sidebar, and the sign-out button.
import { LogOut, Settings } from 'lucide-react';
import { componentAfterFirstScreen } from '@/kit/afterFirstScreen';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { usesHostedWebRoutes } from '@/shell/platform';
import { useNavigate } from '@/shell/routing';
import { useAuth } from './AuthContext';
import { requestSignIn } from './requestSignIn';

// A member's badge shows beside the plan a moment after the first screen, with its own code.
const MembershipBadge = componentAfterFirstScreen(() =>
  import('@/billing/MembershipBadge').then((m) => m.MembershipBadge),
);

function useSignOut(onSignedOut?: () => void) {
  const { logout } = useAuth();
  const navigate = useNavigate();
  return async () => {
    await logout();
    onSignedOut?.();
    navigate(usesHostedWebRoutes() ? '/login' : '/', { replace: true });
  };
}

export function SignOutButton({
  variant = 'ghost',
  showLabel = true,
  onSignedOut,
}: {
  variant?: 'ghost' | 'outline' | 'default';
  showLabel?: boolean;
  onSignedOut?: () => void;
}) {
  const { t } = useLocale();
  const { accessToken } = useAuth();
  const signOut = useSignOut(onSignedOut);
  if (!accessToken) return null;
  return (
    <Button variant={variant} aria-label={t('auth.signOut')} onClick={() => void signOut()}>
      <LogOut aria-hidden="true" />
      {showLabel ? t('auth.signOut') : null}
    </Button>
  );
}

const PLAN_KEYS: Record<string, string> = {
  pro_plus: 'auth.planProPlus',
  pro: 'auth.planPro',
  standard: 'auth.planStandard',
};

export function AccountFooter({
  onOpenSettings,
  onSignedOut,
}: {
  onOpenSettings: () => void;
  onSignedOut?: () => void;
}) {
  const { t } = useLocale();
  const { user } = useAuth();
  const navigate = useNavigate();
  const signOut = useSignOut(onSignedOut);
  const settingsButton = (
    <Button
      variant="ghost"
      size="sm"
      data-testid="open-settings"
      className="justify-start"
      onClick={() => onOpenSettings()}
    >
      <Settings aria-hidden="true" />
      {t('nav.settings')}
    </Button>
  );
  if (!user) {
    return (
      <div
        className="mt-auto flex flex-col gap-2"
        data-testid="account-footer"
        data-signed-in="false"
      >
        <Button size="sm" data-testid="footer-sign-in" onClick={() => requestSignIn()}>
          {t('auth.signIn')}
        </Button>
        <Button size="sm" variant="outline" onClick={() => navigate('/register')}>
          {t('auth.register')}
        </Button>
        {settingsButton}
      </div>
    );
  }
  const plan = t(PLAN_KEYS[user.accountTier ?? ''] ?? 'auth.planFree');
  return (
    <div className="mt-auto flex flex-col gap-2" data-testid="account-footer" data-signed-in="true">
      <div className="flex flex-wrap items-center gap-1 text-sm">
        <span data-testid="footer-plan">
          {/* Chinese characters join without a space ("免费版套餐"); a Latin name keeps one. */}
          {/\p{Script=Han}$/u.test(plan)
            ? `${plan}${t('auth.planSuffix')}`
            : `${plan} ${t('auth.planSuffix')}`}
        </span>
        {user.membershipBadge ? (
          <MembershipBadge kind={user.membershipBadge} size="sm" compact />
        ) : null}
      </div>
      <div className="text-sm text-muted-foreground" data-testid="footer-username">
        @{user.username || 'user'}
      </div>
      <div className="flex gap-1">
        {settingsButton}
        <Button
          variant="ghost"
          size="sm"
          data-testid="footer-sign-out"
          onClick={() => void signOut()}
        >
          <LogOut aria-hidden="true" />
          {t('auth.signOut')}
        </Button>
      </div>
    </div>
  );
}
