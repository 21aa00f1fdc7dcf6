// "/login": the sign-in form in the account page frame.
import { useState } from 'react';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { useLocale } from '@/locales/LocaleContext';
import { Navigate, useLocation, useNavigate } from '@/shell/routing';
import { useAuth } from './AuthContext';
import { safeReturnPath } from './signInPieces';
import { SignInForm } from './SignInForm';
import { VerifyRedirect } from './VerifyRedirect';

export function LoginPage() {
  const { t } = useLocale();
  const navigate = useNavigate();
  const location = useLocation();
  const { loading, user, canUseApp } = useAuth();
  const [mfa, setMfa] = useState(false);
  const state = (location.state ?? {}) as { message?: string; returnTo?: string };
  const returnTo = safeReturnPath(state.returnTo);

  if (loading) return <div className="flex min-h-dvh items-center justify-center">Loading…</div>;
  if (user && canUseApp) return <Navigate to={returnTo} replace />;
  if (user) return <VerifyRedirect userId={user.id} email={user.email ?? ''} />;
  return (
    <AccountPageFrame
      title={mfa ? t('auth.login.mfaTitle') : t('auth.login.title')}
      subtitle={mfa ? t('auth.login.mfaSubtitle') : t('auth.login.subtitle')}
    >
      <SignInForm
        hint={state.message}
        onMfaChange={setMfa}
        onSuccess={() => navigate(returnTo, { replace: true })}
      />
    </AccountPageFrame>
  );
}
