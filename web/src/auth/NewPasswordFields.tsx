// The new-password pair of the registration and reset forms: both fields share one reveal
// toggle, and a mismatch is pointed out as soon as the confirmation differs.
import { useState } from 'react';
import { PasswordInput } from '@/kit/inputs/PasswordInput';
import { useLocale } from '@/locales/LocaleContext';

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
  const mismatch = passwordConfirm !== '' && passwordConfirm !== password;
  return (
    <>
      <PasswordInput
        id={ids?.password}
        name="password"
        autoComplete="new-password"
        placeholder={t('auth.register.passwordPlaceholder')}
        aria-label={t('auth.register.passwordPlaceholder')}
        value={password}
        onChange={(event) => onPasswordChange(event.target.value)}
        revealed={revealed}
        onRevealedChange={setRevealed}
      />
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
