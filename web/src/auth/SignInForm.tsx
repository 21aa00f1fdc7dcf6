// The sign-in form: identifier and password, then a second factor when the gateway asks for
// one (authenticator code or a backup recovery code).
import { useEffect, useState, type FormEvent } from 'react';
import {
  AuthRequestError,
  errorMessage,
  formatAuthError,
  isRefusedCode,
} from '@/gateway/authErrors';
import { gatewayReachabilityHint } from '@/gateway/requestFailure';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import {
  getLastCountry,
  guessDefaultCountry,
  identifierInputProps,
  normalizeIdentifierInput,
  normalizeLoginIdentifier,
} from '@/kit/inputs/countries';
import { HumanVerificationWidget } from '@/kit/inputs/HumanVerificationWidget';
import { OneTimeCodeInput } from '@/kit/inputs/OneTimeCodeInput';
import { PasswordInput } from '@/kit/inputs/PasswordInput';
import { useTransformedInput } from '@/kit/inputs/useTransformedInput';
import { useLocale } from '@/locales/LocaleContext';
import { isNativeMobile } from '@/shell/platform';
import { Link, useNavigate } from '@/shell/routing';
import { loginAccount, loginMfa, passkeyLoginOptions, passkeyLoginVerify } from './authClient';
import { useAuth } from './AuthContext';
import { useSignInCaptcha } from './useSignInCaptcha';
import type { TokenAnswer } from './authTypes';
import {
  markPasskeyNudgePending,
  passkeysSupported,
  passkeyUiEnabled,
  startPasskeyAuthentication,
} from './passkeys';
import { storeSessionTokens } from './session';
import { goToVerification } from './signInPieces';
import { clearAuthClientStorage } from './tokenStorage';

export interface SignInFormProps {
  hint?: string | undefined;
  onSuccess?: () => void;
  onMfaChange?: (active: boolean) => void;
  onDismiss?: () => void;
}

export function SignInForm({ hint, onSuccess, onMfaChange, onDismiss }: SignInFormProps) {
  const { t } = useLocale();
  const navigate = useNavigate();
  const { refreshMe } = useAuth();
  const [country] = useState(() => getLastCountry() ?? guessDefaultCountry());
  const [identifier, setIdentifier] = useState('');
  const [password, setPassword] = useState('');
  const [mfaToken, setMfaToken] = useState<string | null>(null);
  const [totpCode, setTotpCode] = useState('');
  const [codeRefusals, setCodeRefusals] = useState(0);
  const [recoveryCode, setRecoveryCode] = useState('');
  const [useRecovery, setUseRecovery] = useState(false);
  const captcha = useSignInCaptcha();
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const identifierInput = useTransformedInput(identifier, setIdentifier, normalizeIdentifierInput);
  const showPasskey = passkeyUiEnabled() && passkeysSupported();

  const secondStep = mfaToken !== null;
  useEffect(() => {
    onMfaChange?.(secondStep);
  }, [secondStep, onMfaChange]);

  const leaveSecondStep = () => {
    setMfaToken(null);
    setUseRecovery(false);
    setTotpCode('');
    setRecoveryCode('');
  };

  const completeSignIn = async (answer: TokenAnswer, markNudge: boolean) => {
    if (markNudge) markPasskeyNudgePending();
    await storeSessionTokens(answer.accessToken, answer.refreshToken);
    await refreshMe();
    onSuccess?.();
  };

  const showFailure = (failure: unknown, fallbackText: string, fallbackKey: string) => {
    const message = errorMessage(failure);
    if (
      isNativeMobile() &&
      /did not match the expected pattern|failed to fetch|load failed|could not reach/i.test(
        message,
      )
    ) {
      setError(gatewayReachabilityHint());
      return;
    }
    setError(formatAuthError(message || fallbackText, t, t(fallbackKey)));
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    setBusy(true);
    try {
      if (mfaToken !== null) {
        const record: { mfaToken: string; totpCode?: string; recoveryCode?: string } = { mfaToken };
        if (totpCode.trim()) record.totpCode = totpCode.trim();
        if (recoveryCode.trim()) record.recoveryCode = recoveryCode.trim();
        await completeSignIn(await loginMfa(record), true);
        return;
      }
      const record: Record<string, unknown> = {
        identifier: normalizeLoginIdentifier(identifier, country),
        password,
      };
      if (captcha.required && captcha.token) record.humanVerificationToken = captcha.token;
      const answer = await loginAccount(record);
      if (answer.mfaRequired && answer.mfaToken) {
        setMfaToken(answer.mfaToken);
        return;
      }
      await completeSignIn(answer, true);
    } catch (failure) {
      if (
        failure instanceof AuthRequestError &&
        failure.message === 'verification_required' &&
        failure.userId
      ) {
        const typed = identifier.trim();
        goToVerification(navigate, {
          userId: failure.userId,
          ...(typed.includes('@') ? { email: typed } : {}),
          fromLogin: true,
        });
        return;
      }
      if (mfaToken !== null && !useRecovery) {
        // The authenticator code was the question: the boxes take the focus back for another try.
        if (isRefusedCode(errorMessage(failure))) setTotpCode('');
        setCodeRefusals((count) => count + 1);
      }
      showFailure(failure, 'Login failed', 'auth.login.failed');
    } finally {
      setBusy(false);
    }
  };

  const signInWithPasskey = async () => {
    setError('');
    setBusy(true);
    try {
      const typed = identifier.trim();
      const options = await passkeyLoginOptions(
        typed ? normalizeLoginIdentifier(typed, country) : undefined,
      );
      const credential = await startPasskeyAuthentication(options.options);
      await completeSignIn(await passkeyLoginVerify(options.challengeId ?? '', credential), false);
    } catch (failure) {
      clearAuthClientStorage();
      setError(
        formatAuthError(
          errorMessage(failure) || 'Passkey sign-in failed',
          t,
          t('auth.login.passkeyFailed'),
        ),
      );
    } finally {
      setBusy(false);
    }
  };

  const canSubmit = secondStep
    ? !busy
    : !busy && identifier.trim() !== '' && password !== '' && captcha.satisfied;

  return (
    <form
      className="flex flex-col gap-4"
      onSubmit={(event) => void submit(event)}
      data-testid="sign-in-form"
    >
      {secondStep ? (
        useRecovery ? (
          <div className="flex flex-col gap-2">
            <p className="text-sm text-muted-foreground">{t('auth.login.mfaRecoveryHint')}</p>
            <Input
              id="login-recovery"
              autoComplete="off"
              placeholder={t('auth.login.recoveryPlaceholder')}
              value={recoveryCode}
              onChange={(event) => setRecoveryCode(event.target.value)}
            />
            <Button
              type="button"
              variant="link"
              onClick={() => {
                setUseRecovery(false);
                setRecoveryCode('');
              }}
            >
              {t('auth.login.useAuthenticator')}
            </Button>
          </div>
        ) : (
          <div className="flex flex-col gap-2">
            <OneTimeCodeInput
              id="login-totp"
              name="totpCode"
              value={totpCode}
              onChange={setTotpCode}
              placeholder={t('auth.login.totpPlaceholder')}
              autoFocus
              refusals={codeRefusals}
            />
            <Button
              type="button"
              variant="link"
              onClick={() => {
                setUseRecovery(true);
                setTotpCode('');
              }}
            >
              {t('auth.login.cannotAccessMfa')}
            </Button>
          </div>
        )
      ) : (
        <>
          <Input
            id="login-identifier"
            name="username"
            autoComplete="username"
            placeholder={t('auth.login.identifierPlaceholder')}
            {...identifierInputProps}
            {...identifierInput}
          />
          <PasswordInput
            id="login-password"
            name="password"
            autoComplete="current-password"
            placeholder={t('auth.login.passwordPlaceholder')}
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
          {captcha.shown ? (
            <div className="flex flex-col gap-2">
              <p className="text-sm">{t('auth.login.captchaLabel')}</p>
              <HumanVerificationWidget siteKey={captcha.siteKey} onToken={captcha.onToken} />
            </div>
          ) : null}
        </>
      )}
      {hint ? (
        <p className="rounded-md bg-muted p-3 text-sm text-muted-foreground">{hint}</p>
      ) : null}
      {error ? (
        <p role="alert" className="text-sm text-destructive" data-testid="sign-in-error">
          {error}
        </p>
      ) : null}
      <Button type="submit" id="login-submit" disabled={!canSubmit}>
        {busy
          ? t('auth.login.submitBusy')
          : secondStep
            ? t('auth.login.verify')
            : t('auth.login.submit')}
      </Button>
      {!secondStep && showPasskey ? (
        <Button
          type="button"
          variant="outline"
          data-testid="sign-in-passkey"
          disabled={busy}
          onClick={() => void signInWithPasskey()}
        >
          {t('auth.login.passkey')}
        </Button>
      ) : null}
      <div className="text-center text-sm">
        {secondStep ? (
          <Button type="button" variant="link" onClick={leaveSecondStep}>
            {t('auth.login.backToPassword')}
          </Button>
        ) : (
          <>
            <Link to="/forgot-password" className="underline" onClick={onDismiss}>
              {t('auth.forgotPassword')}
            </Link>
            {' · '}
            <Link to="/register" className="underline" onClick={onDismiss}>
              {t('auth.register')}
            </Link>
          </>
        )}
      </div>
    </form>
  );
}
