// "/forgot-password": asks the gateway to send a reset code.
import { useState, type FormEvent } from 'react';
import { errorMessage } from '@/gateway/authErrors';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { useLocale } from '@/locales/LocaleContext';
import { Link } from '@/shell/routing';
import { requestPasswordReset } from './authClient';
import { contactFields } from './signInPieces';

export function ForgotPasswordPage() {
  const { t } = useLocale();
  const [email, setEmail] = useState('');
  const [phone, setPhone] = useState('');
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState('');

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    setBusy(true);
    try {
      await requestPasswordReset(contactFields(email, phone));
      setSent(true);
    } catch (failure) {
      setError(errorMessage(failure) || t('auth.forgot.failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AccountPageFrame title={t('auth.forgot.title')} subtitle={t('auth.forgot.subtitle')}>
      <form className="flex flex-col gap-4" onSubmit={(event) => void submit(event)}>
        <Input
          type="email"
          autoComplete="username"
          placeholder={t('auth.forgot.emailPlaceholder')}
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
        <Input
          type="tel"
          autoComplete="tel"
          placeholder={t('auth.forgot.phonePlaceholder')}
          value={phone}
          onChange={(event) => setPhone(event.target.value)}
        />
        {sent ? (
          <p className="rounded-md bg-muted p-3 text-sm">
            {t('auth.forgot.sent')}{' '}
            <Link to="/reset-password" className="underline">
              {t('auth.forgot.enterCode')}
            </Link>
          </p>
        ) : null}
        {error ? (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        ) : null}
        <Button type="submit" disabled={busy}>
          {busy ? t('auth.forgot.submitBusy') : t('auth.forgot.submit')}
        </Button>
        <Link to="/login" className="text-center text-sm underline">
          {t('auth.forgot.backToSignIn')}
        </Link>
      </form>
    </AccountPageFrame>
  );
}
