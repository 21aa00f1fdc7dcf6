// "/complete-signup": a fresh verification code for a sign-up that was never verified.
import { useState, type FormEvent } from 'react';
import { errorMessage, formatAuthError, isRefusedCode } from '@/gateway/authErrors';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { OneTimeCodeInput } from '@/kit/inputs/OneTimeCodeInput';
import { useLocale } from '@/locales/LocaleContext';
import { Link, useNavigate } from '@/shell/routing';
import { resendVerificationByContact, verifyAccountByContact } from './authClient';
import { useAuth } from './AuthContext';
import { markPasskeyNudgePending } from './passkeys';
import { storeSessionTokens } from './session';
import {
  appHomePath,
  clearPendingVerification,
  contactFields,
  RESEND_COOLDOWN_MS,
} from './signInPieces';
import { useResendCode } from './useCooldown';

export function CompleteSignupPage() {
  const { t } = useLocale();
  const navigate = useNavigate();
  const { refreshMe } = useAuth();
  const [email, setEmail] = useState('');
  const [phone, setPhone] = useState('');
  const [code, setCode] = useState('');
  const [refusals, setRefusals] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [info, setInfo] = useState('');
  const sender = useResendCode(setInfo, (failure) =>
    setError(
      failure === null
        ? ''
        : formatAuthError(
            errorMessage(failure) || 'resend_failed',
            t,
            t('auth.verify.resendFailed'),
          ),
    ),
  );
  const hasContact = Boolean(email.trim() || phone.trim());

  const sendCode = () =>
    void sender.resend(
      () => resendVerificationByContact(contactFields(email, phone)),
      t('auth.completeSignup.resendSuccess'),
      RESEND_COOLDOWN_MS,
    );

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    setBusy(true);
    try {
      const answer = await verifyAccountByContact({
        ...contactFields(email, phone),
        code: code.trim(),
      });
      markPasskeyNudgePending();
      void storeSessionTokens(answer.accessToken, answer.refreshToken).then(() => refreshMe());
      clearPendingVerification();
      navigate(appHomePath(), { replace: true });
    } catch (failure) {
      const message = errorMessage(failure);
      setError(formatAuthError(message || 'Verification failed', t));
      if (isRefusedCode(message)) setCode('');
      setRefusals((count) => count + 1);
    } finally {
      setBusy(false);
    }
  };

  return (
    <AccountPageFrame
      title={t('auth.completeSignup.title')}
      subtitle={t('auth.completeSignup.subtitle')}
    >
      <form className="flex flex-col gap-4" onSubmit={(event) => void submit(event)}>
        <Input
          type="email"
          autoComplete="username"
          placeholder={t('auth.completeSignup.emailPlaceholder')}
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
        <Input
          type="tel"
          autoComplete="tel"
          placeholder={t('auth.completeSignup.phonePlaceholder')}
          value={phone}
          onChange={(event) => setPhone(event.target.value)}
        />
        <Button
          type="button"
          variant="outline"
          disabled={sender.sending || !hasContact || sender.seconds > 0}
          onClick={sendCode}
        >
          {sender.sending
            ? t('auth.verify.resendBusy')
            : sender.seconds > 0
              ? t('auth.verify.resendCooldown', { seconds: sender.seconds })
              : t('auth.completeSignup.sendCode')}
        </Button>
        <OneTimeCodeInput
          value={code}
          onChange={setCode}
          placeholder={t('auth.verify.codePlaceholder')}
          refusals={refusals}
        />
        {info ? <p className="rounded-md bg-muted p-3 text-sm">{info}</p> : null}
        {error ? (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        ) : null}
        <Button type="submit" disabled={busy || !hasContact || code.trim().length < 6}>
          {busy ? t('auth.verify.submitBusy') : t('auth.completeSignup.finish')}
        </Button>
        <Link to="/login" className="text-center text-sm underline">
          {t('auth.verify.backToLogin')}
        </Link>
      </form>
    </AccountPageFrame>
  );
}
