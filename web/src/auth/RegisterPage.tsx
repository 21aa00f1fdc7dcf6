// "/register": account creation with user name, intent, country, e-mail, passwords and, for
// team sign-ups, the organisation application.
import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import {
  clearPreviewPassAttribution,
  previewCodeForRegistration,
  rememberPreviewPassCode,
} from '@/billing/previewPassCode';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { CountryPicker } from '@/kit/inputs/CountryPicker';
import { guessDefaultCountry } from '@/kit/inputs/countries';
import { HumanVerificationWidget } from '@/kit/inputs/HumanVerificationWidget';
import { useLocale } from '@/locales/LocaleContext';
import { Link, useLocation, useNavigate } from '@/shell/routing';
import { useAuth } from './AuthContext';
import { MIN_PASSWORD_LENGTH, NewPasswordFields } from './NewPasswordFields';
import { useSignInCaptcha } from './useSignInCaptcha';
import { OrgApplicationForm, RoutePreviewHint, UsernameField } from './registrationFields';
import {
  clearSignupAttribution,
  emptyOrgApplication,
  isSignupIntent,
  isTeamIntent,
  LISTED_INTENTS,
  minimumSeats,
  orgApplicationRecord,
  readSignupAttribution,
  teamFormComplete,
  type OrgApplicationValues,
  type SignupIntent,
} from './registrationRules';
import { submitRegistration } from './registrationSubmit';
import { appHomePath, readFormPasswords } from './signInPieces';

export function RegisterPage() {
  const { t } = useLocale();
  const navigate = useNavigate();
  const location = useLocation();
  const auth = useAuth();
  const form = useRef<HTMLFormElement>(null);
  const query = new URLSearchParams(location.search);
  const queryFrom = query.get('from');
  const queryIntent = query.get('intent');

  const [username, setUsername] = useState('');
  const [available, setAvailable] = useState<boolean | null>(null);
  const [intent, setIntent] = useState<SignupIntent>(
    isSignupIntent(queryIntent) ? queryIntent : 'individual_pro',
  );
  const [country, setCountry] = useState(() => guessDefaultCountry());
  const [blocked, setBlocked] = useState(false);
  const [email, setEmail] = useState('');
  const [org, setOrg] = useState<OrgApplicationValues>(() => emptyOrgApplication(intent));
  const [productUpdates, setProductUpdates] = useState(false);
  const [password, setPassword] = useState('');
  const [passwordConfirm, setPasswordConfirm] = useState('');
  const captcha = useSignInCaptcha();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  useEffect(() => {
    if (queryFrom) rememberPreviewPassCode(queryFrom);
  }, [queryFrom]);

  const onAvailability = useCallback((next: boolean | null) => setAvailable(next), []);
  const onBlocked = useCallback((next: boolean) => setBlocked(next), []);
  const team = isTeamIntent(intent);

  const ready = (values: { password: string; passwordConfirm: string }) =>
    !busy &&
    available === true &&
    email.trim() !== '' &&
    values.password.length >= MIN_PASSWORD_LENGTH &&
    values.passwordConfirm.length >= MIN_PASSWORD_LENGTH &&
    values.password === values.passwordConfirm &&
    !blocked &&
    teamFormComplete(intent, org, email) &&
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
    try {
      const record: Record<string, unknown> = {
        username: username.trim(),
        country: country.trim().toUpperCase(),
        password: values.password,
        registrationIntent: intent,
        email: trimmedEmail,
      };
      const stateCode = (location.state as { previewCode?: string } | null)?.previewCode ?? null;
      const previewCode = previewCodeForRegistration({ queryFrom, stateCode });
      if (previewCode) record.attributionPreviewPassCode = previewCode;
      const attribution = readSignupAttribution();
      if (attribution) record.signupAttribution = attribution;
      if (team) record.orgApplication = orgApplicationRecord(org, trimmedEmail);
      if (captcha.shown && captcha.token) record.humanVerificationToken = captcha.token;
      if (productUpdates) record.productUpdatesOptIn = true;
      const failure = await submitRegistration({
        record,
        username: username.trim(),
        password: values.password,
        email: trimmedEmail,
        auth,
        navigate,
        t,
        onRegistered: () => {
          clearPreviewPassAttribution();
          clearSignupAttribution();
        },
        onSignedIn: () => navigate(appHomePath(), { replace: true }),
      });
      if (failure) setError(failure);
    } finally {
      setBusy(false);
    }
  };

  return (
    <AccountPageFrame title={t('auth.register.title')} subtitle={t('auth.register.subtitle')}>
      <form
        ref={form}
        className="flex flex-col gap-3"
        onSubmit={(event) => void submit(event)}
        data-testid="register-form"
      >
        <UsernameField
          value={username}
          onChange={setUsername}
          onAvailabilityChange={onAvailability}
        />
        <label className="text-sm" htmlFor="register-intent">
          {t('auth.register.intentLabel')}
        </label>
        <select
          id="register-intent"
          className="h-9 rounded-md border border-input bg-transparent px-2 text-sm"
          value={intent}
          onChange={(event) => {
            const next = event.target.value as SignupIntent;
            setIntent(next);
            setOrg((current) => ({ ...current, seatCount: String(minimumSeats(next)) }));
          }}
        >
          {(['personal', 'teams'] as const).map((group) => (
            <optgroup key={group} label={t(`auth.register.intentGroup.${group}`)}>
              {LISTED_INTENTS[group].map((option) => (
                <option key={option} value={option}>
                  {t(`auth.register.intent.${option}`)}
                </option>
              ))}
            </optgroup>
          ))}
          {LISTED_INTENTS.personal.includes(intent) ||
          LISTED_INTENTS.teams.includes(intent) ? null : (
            <option value={intent}>{t(`auth.register.intent.${intent}`)}</option>
          )}
        </select>
        <p className="text-xs text-muted-foreground">{t(`auth.register.intentHint.${intent}`)}</p>
        <label className="text-sm">{t('auth.register.countryLabel')}</label>
        <CountryPicker
          value={country}
          onChange={setCountry}
          label={t('auth.register.countryLabel')}
        />
        <RoutePreviewHint country={country} onBlockedChange={onBlocked} />
        <p className="text-xs text-muted-foreground">
          {team ? t('auth.register.teamEmailOnly') : t('auth.register.emailHint')}
        </p>
        <Input
          id="register-email"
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
        {team ? (
          <OrgApplicationForm
            intent={intent}
            workEmailLocked={email.trim() ? email.trim() : undefined}
            value={org}
            onChange={setOrg}
          />
        ) : null}
        <label className="flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            checked={productUpdates}
            onChange={(event) => setProductUpdates(event.target.checked)}
          />
          {t('auth.register.productUpdates')}
        </label>
        <NewPasswordFields
          password={password}
          passwordConfirm={passwordConfirm}
          onPasswordChange={setPassword}
          onPasswordConfirmChange={setPasswordConfirm}
          ids={{ password: 'register-password', confirm: 'register-password-confirm' }}
        />
        {captcha.shown ? (
          <div className="flex flex-col gap-2">
            <p className="text-sm">{t('auth.register.captchaLabel')}</p>
            <HumanVerificationWidget siteKey={captcha.siteKey} onToken={captcha.onToken} />
          </div>
        ) : null}
        {error ? (
          <p role="alert" className="text-sm text-destructive" data-testid="register-error">
            {error}
          </p>
        ) : null}
        <Button type="submit" id="register-submit" disabled={!ready({ password, passwordConfirm })}>
          {busy ? t('auth.register.submitBusy') : t('auth.register.submit')}
        </Button>
        <p className="text-center text-sm">
          {t('auth.register.hasAccount')}{' '}
          <Link to="/login" className="underline">
            {t('auth.signIn')}
          </Link>
        </p>
      </form>
    </AccountPageFrame>
  );
}
