// "/reset-password": the reset code, then the new password twice (texts in English only).
import { useRef, useState, type FormEvent } from 'react';
import { Link, useNavigate } from 'react-router-dom';
import { errorMessage, formatAuthError } from '@/gateway/authErrors';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { OneTimeCodeInput } from '@/kit/inputs/OneTimeCodeInput';
import { useLocale } from '@/locales/LocaleContext';
import { confirmPasswordReset, verifyPasswordResetCode } from './authClient';
import { NewPasswordFields } from './NewPasswordFields';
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
      setError(errorMessage(failure) || 'Code verification failed');
    } finally {
      setBusy(false);
    }
  };

  const updatePassword = async (event: FormEvent) => {
    event.preventDefault();
    const values = readFormPasswords(form.current, { password, passwordConfirm });
    if (values.password.length < 8 || values.passwordConfirm.length < 8) return;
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
        state: { message: 'Password updated. Sign in with your new password.' },
      });
    } catch (failure) {
      setError(
        formatAuthError(
          errorMessage(failure) || 'reset_failed',
          t,
          'Password reset failed. Please try again.',
        ),
      );
    } finally {
      setBusy(false);
    }
  };

  return (
    <AccountPageFrame
      title="Reset password"
      subtitle={
        step === 'code'
          ? 'Enter your account identifier and the 6-digit code we sent.'
          : 'Choose a new password and enter it twice to confirm.'
      }
    >
      {step === 'code' ? (
        <form className="flex flex-col gap-4" onSubmit={(event) => void verifyCode(event)}>
          <Input
            type="email"
            placeholder="Email"
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
          <Input
            type="tel"
            placeholder="Phone (if you reset by SMS)"
            value={phone}
            onChange={(event) => setPhone(event.target.value)}
          />
          <OneTimeCodeInput value={code} onChange={setCode} placeholder="6-digit code" />
          {error ? (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          ) : null}
          <Button type="submit" disabled={busy}>
            {busy ? 'Verifying…' : 'Continue'}
          </Button>
          <Link to="/forgot-password" className="text-center text-sm underline">
            Request a new code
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
              password.length < 8 ||
              passwordConfirm.length < 8 ||
              password !== passwordConfirm
            }
          >
            {busy ? 'Updating…' : 'Update password'}
          </Button>
          <Button
            type="button"
            variant="link"
            onClick={() => {
              setStep('code');
              setError('');
            }}
          >
            Back to code entry
          </Button>
        </form>
      )}
    </AccountPageFrame>
  );
}
