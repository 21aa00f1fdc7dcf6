// "/verify": the six-digit code that confirms a new account's e-mail or phone.
import { useEffect, useState, type FormEvent } from 'react';
import { errorMessage, formatAuthError, isRefusedCode } from '@/gateway/authErrors';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { OneTimeCodeInput } from '@/kit/inputs/OneTimeCodeInput';
import { useLocale } from '@/locales/LocaleContext';
import { Link, useLocation, useNavigate } from '@/shell/routing';
import { resendVerificationCode } from './authClient';
import { useAuth } from './AuthContext';
import {
  appHomePath,
  clearPendingVerification,
  maskDestination,
  readPendingVerification,
  RESEND_COOLDOWN_MS,
  type PendingVerification,
} from './signInPieces';
import { useResendCode } from './useCooldown';

function verificationInput(state: unknown): Partial<PendingVerification> {
  const route = (state ?? {}) as Partial<PendingVerification>;
  if (route.userId) return route;
  const pending = readPendingVerification();
  if (!pending) return route;
  return {
    ...route,
    userId: pending.userId,
    email: route.email ?? pending.email,
    phone: route.phone ?? pending.phone,
    fromRegister: route.fromRegister ?? pending.fromRegister,
    fromLogin: route.fromLogin ?? pending.fromLogin,
  } as Partial<PendingVerification>;
}

export function VerifyPage() {
  const { t } = useLocale();
  const navigate = useNavigate();
  const location = useLocation();
  const { verify } = useAuth();
  const [input] = useState(() => verificationInput(location.state));
  const [userId, setUserId] = useState(input.userId ?? '');
  const [code, setCode] = useState('');
  const [refusals, setRefusals] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [info, setInfo] = useState(input.fromLogin ? t('auth.verify.fromLoginHint') : '');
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
  const destination = maskDestination(input.email, input.phone);
  // A code was sent just before this page opened (by the registration or the sign-in), so
  // "Resend code" waits out its minute from the start, as the inbox hint says.
  const { startCooldown } = sender;
  useEffect(() => {
    if (input.fromRegister || input.fromLogin) startCooldown(RESEND_COOLDOWN_MS);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, on arrival
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    setBusy(true);
    try {
      await verify(userId.trim(), code.trim());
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

  const resend = () =>
    void sender.resend(
      () => resendVerificationCode(userId.trim()),
      t('auth.verify.resendSuccess'),
      RESEND_COOLDOWN_MS,
    );

  return (
    <AccountPageFrame
      title={t('auth.verify.title')}
      subtitle={
        destination
          ? t('auth.verify.subtitleWithDestination', { destination })
          : t('auth.verify.subtitleGeneric')
      }
    >
      <form
        className="flex flex-col gap-4"
        onSubmit={(event) => void submit(event)}
        data-testid="verify-form"
      >
        {input.userId ? null : (
          <Input
            id="verify-user-id"
            autoComplete="off"
            placeholder={t('auth.verify.userIdPlaceholder')}
            value={userId}
            onChange={(event) => setUserId(event.target.value)}
          />
        )}
        <OneTimeCodeInput
          id="verify-code"
          value={code}
          onChange={setCode}
          placeholder={t('auth.verify.codePlaceholder')}
          autoFocus
          refusals={refusals}
        />
        {info ? <p className="rounded-md bg-muted p-3 text-sm">{info}</p> : null}
        {error ? (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        ) : null}
        <Button
          type="submit"
          id="verify-submit"
          disabled={busy || !userId.trim() || code.trim().length < 6}
        >
          {busy ? t('auth.verify.submitBusy') : t('auth.verify.submit')}
        </Button>
        <Button
          type="button"
          variant="outline"
          disabled={sender.sending || !userId.trim() || sender.seconds > 0}
          onClick={resend}
        >
          {sender.sending
            ? t('auth.verify.resendBusy')
            : sender.seconds > 0
              ? t('auth.verify.resendCooldown', { seconds: sender.seconds })
              : t('auth.verify.resend')}
        </Button>
        <div className="text-center text-sm text-muted-foreground">
          {input.fromRegister ? (
            <>
              <p>{t('auth.verify.checkInboxHint')}</p>
              <Link to="/register" className="underline" data-testid="verify-change-contact">
                {t('auth.verify.changeContact')}
              </Link>
            </>
          ) : (
            <Link to="/login" className="underline">
              {t('auth.verify.backToLogin')}
            </Link>
          )}
        </div>
      </form>
    </AccountPageFrame>
  );
}
