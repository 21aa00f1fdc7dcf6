// "/reset-password": the reset code, then the new password twice.
import { useRef, useState, type FormEvent } from 'react';
import { errorMessage, formatAuthError } from '@/gateway/authErrors';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { OneTimeCodeInput } from '@/kit/inputs/OneTimeCodeInput';
import { useLocale } from '@/locales/LocaleContext';
import { Link, useNavigate } from '@/shell/routing';
import { confirmPasswordReset, verifyPasswordResetCode } from './authClient';
import { MIN_PASSWORD_LENGTH, NewPasswordFields } from './NewPasswordFields';
import { contactFields, readFormPasswords } from './signInPieces';

export function ResetPasswordPage() {
  const { t } = useLocale();
  const navigate = useNavigate();
  const form = useRef<HTMLFormElement>(null);
  const [step, setStep] = useState<'code' | 'password'>('code');
  const [email, setEmail] = useState('');
  const [phone, setPhone] = useState('');
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [passwordConfirm, setPasswordConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const verifyCode = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    setBusy(true);
    try {
      await verifyPasswordResetCode({ ...contactFields(email, phone), code: code.trim() });
      setPassword('');
      setPasswordConfirm('');
      setStep('password');
    } catch (failure) {
      setError(errorMessage(failure) || t('auth.reset.codeFailed'));
    } finally {
      setBusy(false);
    }
  };

  const updatePassword = async (event: FormEvent) => {
    event.preventDefault();
    const values = readFormPasswords(form.current, { password, passwordConfirm });
    if (
      values.password.length < MIN_PASSWORD_LENGTH ||
      values.passwordConfirm.length < MIN_PASSWORD_LENGTH
    )
      return;
    if (values.password !== values.passwordConfirm) {
      setError(t('auth.register.passwordMismatch'));
      return;
    }
    setError('');
    setBusy(true);
    try {
      await confirmPasswordReset({
        ...contactFields(email, phone),
        code: code.trim(),
        password: values.password,
      });
      navigate('/login', {
        replace: true,
        state: { message: t('auth.reset.updated') },
      });
    } catch (failure) {
      setError(formatAuthError(errorMessage(failure) || 'reset_failed', t, t('auth.reset.failed')));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AccountPageFrame
      title={t('auth.reset.title')}
      subtitle={t(step === 'code' ? 'auth.reset.codeSubtitle' : 'auth.reset.passwordSubtitle')}
    >
      {step === 'code' ? (
        <form className="flex flex-col gap-4" onSubmit={(event) => void verifyCode(event)}>
          <Input
            type="email"
            placeholder={t('auth.forgot.emailPlaceholder')}
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
          <Input
            type="tel"
            placeholder={t('auth.reset.phonePlaceholder')}
            value={phone}
            onChange={(event) => setPhone(event.target.value)}
          />
          <OneTimeCodeInput
            value={code}
            onChange={setCode}
            placeholder={t('auth.reset.codePlaceholder')}
          />
          {error ? (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          ) : null}
          <Button type="submit" disabled={busy}>
            {busy ? t('auth.reset.verifying') : t('auth.reset.continue')}
          </Button>
          <Link to="/forgot-password" className="text-center text-sm underline">
            {t('auth.reset.requestNewCode')}
          </Link>
        </form>
      ) : (
        <form
          ref={form}
          className="flex flex-col gap-4"
          onSubmit={(event) => void updatePassword(event)}
        >
          <NewPasswordFields
            password={password}
            passwordConfirm={passwordConfirm}
            onPasswordChange={setPassword}
            onPasswordConfirmChange={setPasswordConfirm}
          />
          {error ? (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          ) : null}
          <Button
            type="submit"
            disabled={
              busy ||
              password.length < MIN_PASSWORD_LENGTH ||
              passwordConfirm.length < MIN_PASSWORD_LENGTH ||
              password !== passwordConfirm
            }
          >
            {busy ? t('auth.reset.submitBusy') : t('auth.reset.submit')}
          </Button>
          <Button
            type="button"
            variant="link"
            onClick={() => {
              setStep('code');
              setError('');
            }}
          >
            {t('auth.reset.backToCode')}
          </Button>
        </form>
      )}
    </AccountPageFrame>
  );
}
