// The short registration form of the first-run introduction: user name, country, e-mail and
// password. A registration that needs no verification signs in and reports success in place.
import { useCallback, useRef, useState, type FormEvent } from 'react';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { CountryPicker } from '@/kit/inputs/CountryPicker';
import { guessDefaultCountry } from '@/kit/inputs/countries';
import { HumanVerificationWidget } from '@/kit/inputs/HumanVerificationWidget';
import { useLocale } from '@/locales/LocaleContext';
import { useNavigate } from '@/shell/routing';
import { useAuth } from './AuthContext';
import { MIN_PASSWORD_LENGTH, NewPasswordFields } from './NewPasswordFields';
import { RoutePreviewHint, UsernameField } from './registrationFields';
import { submitRegistration } from './registrationSubmit';
import { readFormPasswords } from './signInPieces';
import { useSignInCaptcha } from './useSignInCaptcha';

export function QuickRegisterForm({
  onSuccess,
  onSignIn,
}: {
  onSuccess: () => void;
  onSignIn: () => void;
}) {
  const { t } = useLocale();
  const navigate = useNavigate();
  const auth = useAuth();
  const form = useRef<HTMLFormElement>(null);
  const [username, setUsername] = useState('');
  const [available, setAvailable] = useState<boolean | null>(null);
  const [country, setCountry] = useState(() => guessDefaultCountry());
  const [blocked, setBlocked] = useState(false);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [passwordConfirm, setPasswordConfirm] = useState('');
  const captcha = useSignInCaptcha();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const onAvailability = useCallback((next: boolean | null) => setAvailable(next), []);
  const onBlocked = useCallback((next: boolean) => setBlocked(next), []);

  const ready = (values: { password: string; passwordConfirm: string }) =>
    !busy &&
    available === true &&
    email.trim() !== '' &&
    values.password.length >= MIN_PASSWORD_LENGTH &&
    values.password === values.passwordConfirm &&
    !blocked &&
    captcha.satisfied;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const values = readFormPasswords(form.current, { password, passwordConfirm });
    if (values.password !== values.passwordConfirm && values.passwordConfirm) {
      setError(t('auth.register.passwordMismatch'));
      return;
    }
    if (!ready(values)) return;
    setError('');
    setBusy(true);
    const trimmedEmail = email.trim();
    const record: Record<string, unknown> = {
      username: username.trim(),
      country: country.trim().toUpperCase(),
      password: values.password,
      registrationIntent: 'individual_pro',
      email: trimmedEmail,
    };
    if (captcha.shown && captcha.token) record.humanVerificationToken = captcha.token;
    const failure = await submitRegistration({
      record,
      username: username.trim(),
      password: values.password,
      email: trimmedEmail,
      auth,
      navigate,
      t,
      onSignedIn: onSuccess,
    });
    setBusy(false);
    if (failure) setError(failure);
  };

  return (
    <form
      ref={form}
      className="flex flex-col gap-3"
      onSubmit={(event) => void submit(event)}
      data-testid="quick-register-form"
    >
      <UsernameField
        value={username}
        onChange={setUsername}
        onAvailabilityChange={onAvailability}
      />
      <CountryPicker
        value={country}
        onChange={setCountry}
        label={t('auth.register.countryLabel')}
      />
      <RoutePreviewHint country={country} onBlockedChange={onBlocked} />
      <p className="text-xs text-muted-foreground">{t('auth.register.emailHint')}</p>
      <Input
        type="email"
        inputMode="email"
        autoComplete="email"
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        placeholder="you@example.com"
        aria-label={t('auth.register.emailLabel')}
        value={email}
        onChange={(event) => setEmail(event.target.value)}
      />
      <NewPasswordFields
        password={password}
        passwordConfirm={passwordConfirm}
        onPasswordChange={setPassword}
        onPasswordConfirmChange={setPasswordConfirm}
      />
      {captcha.shown ? (
        <HumanVerificationWidget siteKey={captcha.siteKey} onToken={captcha.onToken} />
      ) : null}
      {error ? (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      ) : null}
      <Button type="submit" variant="brand" disabled={!ready({ password, passwordConfirm })}>
        {busy ? t('auth.register.submitBusy') : t('userIntro.createAccount')}
      </Button>
      <p className="text-center text-sm">
        {t('auth.register.hasAccount')}{' '}
        <button type="button" className="underline" onClick={onSignIn}>
          {t('auth.signIn')}
        </button>
      </p>
    </form>
  );
}
