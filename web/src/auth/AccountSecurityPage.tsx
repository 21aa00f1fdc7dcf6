// "/account/security": signed-in summary, passkeys (Apple devices only), two-factor
// authentication, password, sessions and the account's data.
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { Button } from '@/kit/Button';
import { OneTimeCodeInput } from '@/kit/inputs/OneTimeCodeInput';
import { PasswordInput } from '@/kit/inputs/PasswordInput';
import { usePromptDialog } from '@/kit/usePromptDialog';
import { useLocale } from '@/locales/LocaleContext';
import { saveFile } from '@/shell/fileSaving';
import { Link } from '@/shell/routing';
import {
  changeAccountPassword,
  deleteAccount,
  exportAccountData,
  listPasskeys,
  listSessions,
  performStepUp,
  probeAuthSession,
  revokeSessions,
} from './authClient';
import { useAuth } from './AuthContext';
import type { PasskeyEntry, SessionEntry } from './authTypes';
import { sessionLabel, useAccountAction } from './accountSecurityRules';
import { PasskeysSection } from './PasskeysSection';
import { passkeyUiEnabled } from './passkeys';
import { TotpSection } from './TotpSection';

/** Saves the export through the shell's save path; true once saved (or, in a browser, started). */
async function saveJson(value: unknown, fileName: string): Promise<boolean> {
  const saved = await saveFile(JSON.stringify(value, null, 2), fileName, 'application/json');
  if (saved.outcome === 'failed') throw new Error(saved.error || 'export_failed');
  return saved.outcome !== 'cancelled';
}

export function AccountSecurityPage() {
  const { t } = useLocale();
  const { user, refreshMe, logout } = useAuth();
  const page = useAccountAction(refreshMe);
  const totp = useAccountAction(refreshMe);
  const { prompt, dialog } = usePromptDialog();
  const passkeysShown = passkeyUiEnabled();
  const [ready, setReady] = useState<boolean | null>(null);
  const [sessions, setSessions] = useState<SessionEntry[]>([]);
  const [passkeys, setPasskeys] = useState<PasskeyEntry[]>([]);
  const [currentPassword, setCurrentPassword] = useState('');
  const [stepUpCode, setStepUpCode] = useState('');
  const [newPassword, setNewPassword] = useState('');

  useEffect(() => {
    let live = true;
    void (async () => {
      const ok = await probeAuthSession();
      if (!live) return;
      if (!ok) {
        setReady(false);
        setSessions([]);
        setPasskeys([]);
        return;
      }
      const [sessionList, passkeyList] = await Promise.all([
        listSessions().catch(() => []),
        passkeysShown ? listPasskeys().catch(() => []) : Promise.resolve([]),
      ]);
      if (!live) return;
      setSessions(sessionList);
      setPasskeys(passkeyList);
      setReady(true);
    })();
    return () => {
      live = false;
    };
  }, [passkeysShown]);

  const changePassword = async (event: FormEvent) => {
    event.preventDefault();
    await page.run(async () => {
      let stepUpToken: string | undefined;
      if (user?.mfaEnabled) {
        const record: { password: string; totpCode?: string } = { password: currentPassword };
        if (stepUpCode) record.totpCode = stepUpCode;
        stepUpToken = (await performStepUp(record)).token;
      }
      const record: { currentPassword: string; newPassword: string; stepUpToken?: string } = {
        currentPassword,
        newPassword,
      };
      if (stepUpToken) record.stepUpToken = stepUpToken;
      const answer = await changeAccountPassword(record);
      setCurrentPassword('');
      setNewPassword('');
      setStepUpCode('');
      if (answer.reauthRequired === true) await logout();
    }, t('accountSecurity.password.changed'));
  };

  const scheduleDeletion = useCallback(async () => {
    const password = await prompt({
      title: t('common.appName'),
      message: t('accountSecurity.data.deletePrompt'),
      confirmLabel: t('common.confirm'),
      cancelLabel: t('common.cancel'),
      inputType: 'password',
    });
    if (password === null) return;
    await page.run(() => deleteAccount({ password }), t('accountSecurity.data.deletionScheduled'));
  }, [page, prompt, t]);

  const who = user?.email || user?.phone || user?.username || user?.id || '';
  return (
    <AccountPageFrame title={t('accountSecurity.title')} subtitle={t('accountSecurity.subtitle')}>
      <div className="flex flex-col gap-4" data-testid="account-security">
        {ready === false ? (
          <p className="text-sm">
            {t('auth.errors.sessionInvalid')}{' '}
            <Link to="/login" className="underline">
              {t('auth.signIn')}
            </Link>
          </p>
        ) : (
          <div className="text-sm">
            <p className="text-muted-foreground">{t('accountSecurity.signedInAs')}</p>
            <p className="font-medium" data-testid="signed-in-as">
              {who}
            </p>
            <p data-testid="mfa-state" data-enabled={user?.mfaEnabled ? 'true' : 'false'}>
              {user?.mfaEnabled ? t('settings.accountMfaOn') : t('settings.accountMfaOff')}
            </p>
          </div>
        )}
        {passkeysShown ? (
          <PasskeysSection
            passkeys={passkeys}
            onChange={setPasskeys}
            ready={ready !== false}
            refreshProfile={refreshMe}
          />
        ) : null}
        <TotpSection mfaEnabled={user?.mfaEnabled === true} action={totp} />
        {totp.error ? (
          <p role="alert" className="text-sm text-destructive" data-testid="totp-error">
            {totp.error}
          </p>
        ) : null}
        {totp.success ? (
          <p className="text-sm text-green-600" data-testid="totp-success">
            {totp.success}
          </p>
        ) : null}

        <section className="flex flex-col gap-3 rounded-lg border p-4">
          <h3 className="font-semibold">{t('accountSecurity.password.title')}</h3>
          <form className="flex flex-col gap-2" onSubmit={(event) => void changePassword(event)}>
            <PasswordInput
              name="currentPassword"
              autoComplete="current-password"
              placeholder={t('accountSecurity.password.currentPlaceholder')}
              value={currentPassword}
              onChange={(event) => setCurrentPassword(event.target.value)}
            />
            {user?.mfaEnabled ? (
              <OneTimeCodeInput
                name="totpCode"
                value={stepUpCode}
                onChange={setStepUpCode}
                placeholder={t('accountSecurity.password.totpPlaceholder')}
              />
            ) : null}
            <PasswordInput
              name="newPassword"
              autoComplete="new-password"
              placeholder={t('accountSecurity.password.newPlaceholder')}
              value={newPassword}
              onChange={(event) => setNewPassword(event.target.value)}
            />
            <Button type="submit" disabled={page.busy}>
              {t('accountSecurity.password.submit')}
            </Button>
          </form>
        </section>

        <section
          className="flex flex-col gap-3 rounded-lg border p-4"
          data-testid="sessions-section"
        >
          <h3 className="font-semibold">{t('accountSecurity.sessions.title')}</h3>
          <ul className="flex flex-col gap-2">
            {sessions.map((session) => (
              <li key={session.id} className="flex items-center justify-between gap-2 text-sm">
                <span>
                  {session.current ? `${t('accountSecurity.sessions.thisDevice')} · ` : ''}
                  {sessionLabel(session)}
                </span>
                {session.current ? null : (
                  <Button
                    variant="outline"
                    size="sm"
                    disabled={page.busy}
                    onClick={() =>
                      void page.run(
                        () => revokeSessions({ sessionId: session.id }),
                        t('accountSecurity.sessions.revoked'),
                      )
                    }
                  >
                    {t('accountSecurity.sessions.revoke')}
                  </Button>
                )}
              </li>
            ))}
          </ul>
          <Button
            variant="outline"
            disabled={page.busy}
            onClick={() =>
              void page.run(async () => {
                await revokeSessions({ all: true });
                await logout();
              }, t('accountSecurity.sessions.signedOutEverywhere'))
            }
          >
            {t('accountSecurity.sessions.signOutEverywhere')}
          </Button>
        </section>

        <section className="flex flex-col gap-3 rounded-lg border p-4">
          <h3 className="font-semibold">{t('accountSecurity.data.title')}</h3>
          <Button
            variant="outline"
            disabled={page.busy}
            onClick={() =>
              void page.run(
                async () => saveJson(await exportAccountData(), 'quorvel-account-export.json'),
                (saved) => (saved ? t('accountSecurity.data.exported') : undefined),
              )
            }
          >
            {t('accountSecurity.data.export')}
          </Button>
          <Button
            variant="destructive"
            disabled={page.busy}
            onClick={() => void scheduleDeletion()}
          >
            {t('accountSecurity.data.scheduleDeletion')}
          </Button>
        </section>

        {page.success ? <p className="text-sm text-green-600">{page.success}</p> : null}
        {page.error ? (
          <p role="alert" className="text-sm text-destructive">
            {page.error}
          </p>
        ) : null}
        <Link to="/app" className="text-center text-sm underline">
          {t('accountSecurity.backToApp')}
        </Link>
      </div>
      {dialog}
    </AccountPageFrame>
  );
}
