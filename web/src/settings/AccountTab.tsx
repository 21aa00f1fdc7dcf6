// Settings → General → Account: sign-in, the account card, account security, plan and billing,
// attested API keys and signing out.
import { AtSign, ShieldCheck } from 'lucide-react';
import { ZentoraKeysPanel } from '@/apiKeys/ZentoraKeysPanel';
import { SignOutButton } from '@/auth/AccountFooter';
import { useAuth } from '@/auth/AuthContext';
import { requestSignIn } from '@/auth/requestSignIn';
import { BillingSection } from '@/billing/BillingSection';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { Link } from '@/shell/routing';
import { SettingsBlock, SettingsHint } from './settingsBlocks';

export function AccountTab({
  onClose,
  expandTeamApply,
}: {
  onClose: () => void;
  expandTeamApply: boolean;
}) {
  const { t } = useLocale();
  const auth = useAuth();
  const { user } = auth;
  if (!auth.enabled) return <div data-testid="settings-account" />;

  if (!user) {
    return (
      <SettingsBlock heading={t('settings.account')} testId="settings-account">
        <SettingsHint>{t('settings.accountSignInHint')}</SettingsHint>
        <div className="flex gap-2">
          <Button
            data-testid="settings-sign-in"
            onClick={() => {
              onClose();
              requestSignIn();
            }}
          >
            {t('auth.signIn')}
          </Button>
          <Button variant="outline" asChild>
            <Link to="/register" onClick={onClose}>
              {t('auth.register')}
            </Link>
          </Button>
        </div>
      </SettingsBlock>
    );
  }

  return (
    <div className="flex flex-col gap-5" data-testid="settings-account">
      <div className="flex flex-col gap-1 rounded-md border p-3 text-sm" data-testid="account-card">
        <div className="flex items-center gap-1 font-medium">
          <AtSign className="h-4 w-4" aria-hidden="true" />
          <span data-testid="account-username">{user.username ?? ''}</span>
        </div>
        {user.publicUid ? (
          <p className="text-xs text-muted-foreground">
            {t('settings.accountPublicUid')}: {user.publicUid}
          </p>
        ) : null}
        {user.email ? <p className="text-xs text-muted-foreground">{user.email}</p> : null}
        <p className="text-xs text-muted-foreground">
          {t(user.mfaEnabled ? 'settings.accountMfaOn' : 'settings.accountMfaOff')}
        </p>
      </div>
      <div className="flex flex-col gap-1">
        <Button variant="outline" className="w-full" asChild>
          <Link to="/account/security" onClick={onClose} data-testid="settings-account-security">
            <ShieldCheck aria-hidden="true" />
            {t('settings.accountSecurity')}
          </Link>
        </Button>
        <SettingsHint>{t('settings.accountSecurityHint')}</SettingsHint>
      </div>
      {user.billingVisible !== false ? (
        <BillingSection user={user} expandTeamApply={expandTeamApply} />
      ) : null}
      <ZentoraKeysPanel />
      <div className="flex w-full flex-col [&>button]:w-full">
        <SignOutButton variant="outline" onSignedOut={onClose} />
      </div>
    </div>
  );
}
