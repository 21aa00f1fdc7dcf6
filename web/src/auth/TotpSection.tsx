// The two-factor section of the account security page: enrolment (password, QR code, code),
// backup codes, and disabling.
import { useEffect, useState, type FormEvent } from 'react';
import { Button } from '@/kit/Button';
import { OneTimeCodeInput } from '@/kit/inputs/OneTimeCodeInput';
import { PasswordInput } from '@/kit/inputs/PasswordInput';
import { copyTextToClipboard } from '@/kit/sharedFunctions';
import { useLocale } from '@/locales/LocaleContext';
import { confirmTotp, disableTotp, enrollTotp, ensureAuthCsrfReady } from './authClient';
import type { AccountAction } from './accountSecurityRules';

function TotpQrCode({ uri }: { uri: string }) {
  const [image, setImage] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setImage(null);
    // The QR library loads when a code is first shown, not with the page.
    import('qrcode')
      .then((qr) => qr.default.toDataURL(uri, { width: 220, margin: 2, errorCorrectionLevel: 'M' }))
      .then(
        (url) => live && setImage(url),
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, [uri]);
  if (!image) return <p className="text-sm text-muted-foreground">Loading QR…</p>;
  return (
    <img
      src={image}
      width={220}
      height={220}
      alt="QR code for authenticator app setup"
      data-testid="totp-qr"
    />
  );
}

export function TotpSection({
  mfaEnabled,
  action,
}: {
  mfaEnabled: boolean;
  action: AccountAction;
}) {
  const { t } = useLocale();
  const [password, setPassword] = useState('');
  const [uri, setUri] = useState<string | null>(null);
  const [code, setCode] = useState('');
  const [disableCode, setDisableCode] = useState('');
  const [backupCodes, setBackupCodes] = useState<string[] | null>(null);
  const [showCodes, setShowCodes] = useState(false);
  const [copied, setCopied] = useState(false);

  const enroll = async (event: FormEvent) => {
    event.preventDefault();
    await ensureAuthCsrfReady().catch(() => undefined);
    const answer = await action.run(() => enrollTotp(password));
    if (answer?.provisioningUri) {
      setUri(answer.provisioningUri);
      setPassword('');
    }
  };

  const confirm = async (event: FormEvent) => {
    event.preventDefault();
    const answer = await action.run(() => confirmTotp(code), t('accountSecurity.totp.enabled'));
    if (answer) {
      setBackupCodes(answer.backupCodes ?? []);
      setShowCodes(false);
      setUri(null);
      setCode('');
    }
  };

  const disable = async (event: FormEvent) => {
    event.preventDefault();
    const record: { password: string; totpCode?: string } = { password };
    if (disableCode) record.totpCode = disableCode;
    const done = await action.run(async () => {
      await disableTotp(record);
      return true;
    }, t('accountSecurity.totp.disabled'));
    if (done) {
      setPassword('');
      setDisableCode('');
    }
  };

  return (
    <section
      id="account-security-totp"
      className="flex flex-col gap-3 rounded-lg border p-4"
      data-testid="totp-section"
    >
      <h3 className="font-semibold">{t('accountSecurity.totp.title')}</h3>
      <p className="text-sm text-muted-foreground">{t('accountSecurity.totp.lead')}</p>
      <p className="text-xs text-muted-foreground">{t('accountSecurity.totp.independentNote')}</p>
      {mfaEnabled ? (
        <form className="flex flex-col gap-3" onSubmit={(event) => void disable(event)}>
          <PasswordInput
            name="password"
            autoComplete="current-password"
            placeholder={t('accountSecurity.totp.passwordPlaceholder')}
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
          <OneTimeCodeInput
            name="totpCode"
            value={disableCode}
            onChange={setDisableCode}
            placeholder={t('accountSecurity.totp.disableCodePlaceholder')}
          />
          <Button type="submit" variant="destructive" disabled={action.busy}>
            {t('accountSecurity.totp.disable')}
          </Button>
        </form>
      ) : (
        <>
          {uri === null ? (
            <form className="flex flex-col gap-2" onSubmit={(event) => void enroll(event)}>
              <p className="text-sm font-medium">{t('accountSecurity.totp.step1Label')}</p>
              <p className="text-sm text-muted-foreground">{t('accountSecurity.totp.step1Hint')}</p>
              <PasswordInput
                id="enrollPassword"
                name="enrollPassword"
                required
                autoComplete="current-password"
                value={password}
                onChange={(event) => setPassword(event.target.value)}
              />
              <Button type="submit" id="totp-verify-password" disabled={action.busy}>
                {action.busy
                  ? t('accountSecurity.totp.verifying')
                  : t('accountSecurity.totp.verifyPassword')}
              </Button>
            </form>
          ) : (
            <>
              <p className="text-sm">{t('accountSecurity.totp.passwordVerified')}</p>
              <p className="text-sm font-medium">{t('accountSecurity.totp.step2Label')}</p>
              <p className="text-sm text-muted-foreground">{t('accountSecurity.totp.step2Hint')}</p>
              <TotpQrCode uri={uri} />
              <details>
                <summary className="cursor-pointer text-sm">
                  {t('accountSecurity.totp.manualSetup')}
                </summary>
                <code className="break-all text-xs" data-testid="totp-uri">
                  {uri}
                </code>
              </details>
              <form className="flex flex-col gap-2" onSubmit={(event) => void confirm(event)}>
                <p className="text-sm font-medium">{t('accountSecurity.totp.step3Label')}</p>
                <OneTimeCodeInput
                  id="confirmCode"
                  name="confirmCode"
                  value={code}
                  onChange={setCode}
                  placeholder={t('accountSecurity.totp.codePlaceholder')}
                />
                <Button type="submit" id="totp-enable" disabled={action.busy}>
                  {action.busy
                    ? t('accountSecurity.totp.confirming')
                    : t('accountSecurity.totp.enable')}
                </Button>
              </form>
            </>
          )}
        </>
      )}
      {backupCodes ? (
        <div className="flex flex-col gap-2 rounded-md bg-muted p-3" data-testid="backup-codes">
          <p className="text-sm font-medium">{t('accountSecurity.totp.backupTitle')}</p>
          <p className="text-xs text-muted-foreground">{t('accountSecurity.totp.backupHint')}</p>
          <div className="flex gap-2">
            <Button
              type="button"
              variant="outline"
              size="sm"
              onClick={() => setShowCodes((shown) => !shown)}
            >
              {showCodes
                ? t('accountSecurity.totp.hideCodes')
                : t('accountSecurity.totp.showCodes')}
            </Button>
            <Button
              type="button"
              variant="outline"
              size="sm"
              onClick={() => void copyTextToClipboard(backupCodes.join('\n')).then(setCopied)}
            >
              {t('accountSecurity.totp.copyCodes')}
            </Button>
          </div>
          {copied ? <p className="text-xs">{t('accountSecurity.totp.copied')}</p> : null}
          {showCodes ? (
            <pre className="text-sm">{backupCodes.join('\n')}</pre>
          ) : (
            <p className="text-sm">
              {t('accountSecurity.totp.backupHidden', { count: backupCodes.length })}
            </p>
          )}
        </div>
      ) : null}
    </section>
  );
}
