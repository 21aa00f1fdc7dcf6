// The new-password pair of the registration and reset forms: both fields share one reveal
// toggle; a password shorter than the minimum and a confirmation that differs are pointed out
// as they are typed, so a submit button they keep disabled is never left unexplained.
import { useId, useState } from 'react';
import { PasswordInput } from '@/kit/inputs/PasswordInput';
import { useLocale } from '@/locales/LocaleContext';

/** The shortest password the gateway accepts for an account. */
export const MIN_PASSWORD_LENGTH = 8;

export function NewPasswordFields({
  password,
  passwordConfirm,
  onPasswordChange,
  onPasswordConfirmChange,
  ids,
}: {
  password: string;
  passwordConfirm: string;
  onPasswordChange: (next: string) => void;
  onPasswordConfirmChange: (next: string) => void;
  ids?: { password: string; confirm: string };
}) {
  const { t } = useLocale();
  const [revealed, setRevealed] = useState(false);
  const shortHintId = useId();
  const tooShort = password !== '' && password.length < MIN_PASSWORD_LENGTH;
  const mismatch = passwordConfirm !== '' && passwordConfirm !== password;
  return (
    <>
      <PasswordInput
        id={ids?.password}
        name="password"
        autoComplete="new-password"
        placeholder={t('auth.register.passwordPlaceholder')}
        aria-label={t('auth.register.passwordPlaceholder')}
        aria-describedby={tooShort ? shortHintId : undefined}
        aria-invalid={tooShort || undefined}
        value={password}
        onChange={(event) => onPasswordChange(event.target.value)}
        revealed={revealed}
        onRevealedChange={setRevealed}
      />
      {tooShort ? (
        <p
          id={shortHintId}
          className="text-sm text-muted-foreground"
          data-testid="password-too-short"
        >
          {t('auth.errors.passwordTooShort')}
        </p>
      ) : null}
      <PasswordInput
        id={ids?.confirm}
        name="passwordConfirm"
        autoComplete="new-password"
        placeholder={t('auth.register.passwordConfirmPlaceholder')}
        aria-label={t('auth.register.passwordConfirmPlaceholder')}
        value={passwordConfirm}
        onChange={(event) => onPasswordConfirmChange(event.target.value)}
        revealed={revealed}
        onRevealedChange={setRevealed}
      />
      {mismatch ? (
        <p className="text-sm text-destructive">{t('auth.register.passwordMismatch')}</p>
      ) : null}
    </>
  );
}
