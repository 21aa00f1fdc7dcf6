// The passkeys section of the account security page (shown on Apple devices only).
import { useState, type FormEvent } from 'react';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { usePromptDialog } from '@/kit/usePromptDialog';
import { useLocale } from '@/locales/LocaleContext';
import { isDesktopShell } from '@/shell/platform';
import {
  ensureAuthCsrfReady,
  listPasskeys,
  passkeyRegisterOptions,
  passkeyRegisterVerify,
  removePasskey,
} from './authClient';
import type { PasskeyEntry } from './authTypes';
import { useAccountAction } from './accountSecurityRules';
import { passkeysSupported, startPasskeyRegistration } from './passkeys';

export function PasskeysSection({
  passkeys,
  onChange,
  ready,
  refreshProfile,
}: {
  passkeys: PasskeyEntry[];
  onChange: (next: PasskeyEntry[]) => void;
  ready: boolean;
  refreshProfile: () => Promise<unknown>;
}) {
  const { t } = useLocale();
  const action = useAccountAction(refreshProfile);
  const { prompt, dialog } = usePromptDialog();
  const [supported] = useState(passkeysSupported);
  const [name, setName] = useState('');
  const [password, setPassword] = useState('');
  const disabled = action.busy || !ready || !supported;

  const add = async (event: FormEvent) => {
    event.preventDefault();
    await ensureAuthCsrfReady().catch(() => undefined);
    const list = await action.run(async () => {
      const secret = password.trim();
      if (!secret) throw new Error('password_required');
      const label = name.trim() || t('accountSecurity.passkeys.defaultName') || 'Passkey';
      const options = await passkeyRegisterOptions(secret);
      const credential = await startPasskeyRegistration(options.options);
      await passkeyRegisterVerify(options.challengeId ?? '', credential, label);
      return listPasskeys();
    }, t('accountSecurity.passkeys.added'));
    if (list) {
      onChange(list);
      setName('');
      setPassword('');
    }
  };

  const remove = async (credentialId: string) => {
    const secret = await prompt({
      title: t('common.appName'),
      message: t('accountSecurity.passkeys.removePrompt'),
      confirmLabel: t('common.confirm'),
      cancelLabel: t('common.cancel'),
      inputType: 'password',
    });
    if (secret === null) return;
    const list = await action.run(async () => {
      await removePasskey(credentialId, secret);
      return listPasskeys();
    }, t('accountSecurity.passkeys.removed'));
    if (list) onChange(list);
  };

  return (
    <section id="account-security-passkeys" className="flex flex-col gap-3 rounded-lg border p-4">
      <h3 className="font-semibold">{t('accountSecurity.passkeys.title')}</h3>
      <p className="text-sm text-muted-foreground">{t('accountSecurity.passkeys.lead')}</p>
      <p className="text-xs text-muted-foreground">
        {t('accountSecurity.passkeys.independentNote')}
      </p>
      {supported ? null : (
        <p className="text-sm">
          {isDesktopShell()
            ? t('accountSecurity.passkeys.desktopUnavailable')
            : t('auth.errors.webauthnNotSupported')}
        </p>
      )}
      <ul className="flex flex-col gap-2">
        {passkeys.map((passkey) => (
          <li key={passkey.credentialId} className="flex items-center justify-between text-sm">
            <span>{passkey.name}</span>
            <Button
              variant="outline"
              size="sm"
              disabled={disabled}
              onClick={() => void remove(passkey.credentialId)}
            >
              {t('accountSecurity.passkeys.remove')}
            </Button>
          </li>
        ))}
      </ul>
      <form className="flex flex-col gap-2" onSubmit={(event) => void add(event)}>
        <Input
          name="passkeyName"
          placeholder={t('accountSecurity.passkeys.namePlaceholder')}
          value={name}
          disabled={disabled}
          onChange={(event) => setName(event.target.value)}
        />
        <Input
          name="passkeyPassword"
          type="password"
          required
          autoComplete="current-password"
          placeholder={t('accountSecurity.passkeys.passwordPlaceholder')}
          value={password}
          disabled={disabled}
          onChange={(event) => setPassword(event.target.value)}
        />
        <Button type="submit" disabled={disabled}>
          {t('accountSecurity.passkeys.add')}
        </Button>
      </form>
      {action.success ? <p className="text-sm text-green-600">{action.success}</p> : null}
      {action.error ? <p className="text-sm text-destructive">{action.error}</p> : null}
      {dialog}
    </section>
  );
}
