// The first-run introduction: a sample conversation about privacy, then sign-up or sign-in,
// then connecting to the confidential engines.
import { Loader2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuth } from '@/auth/AuthContext';
import { QuickRegisterForm } from '@/auth/QuickRegisterForm';
import { SignInForm } from '@/auth/SignInForm';
import { useChat } from '@/chat/ChatContext';
import { privacyIntroText } from '@/help/helpManual';
import { Button } from '@/kit/Button';
import { mergeClassNames } from '@/kit/mergeClassNames';
import { PlainMarkdown } from '@/kit/PlainMarkdown';
import { useLocale } from '@/locales/LocaleContext';
import { isNativeApp } from './platform';
import { completeUserIntro } from './userIntroState';

export type UserIntroStep = 'intro' | 'signup' | 'login' | 'bootstrap';

function Bubble({ from, children }: { from: 'user' | 'assistant'; children: React.ReactNode }) {
  const { t } = useLocale();
  const user = from === 'user';
  return (
    <div className={mergeClassNames('flex flex-col gap-1', user ? 'items-end' : 'items-start')}>
      <span className="text-xs text-muted-foreground">
        {t(user ? 'chat.you' : 'chat.assistantName')}
      </span>
      <div
        className={mergeClassNames(
          'max-w-[90%] rounded-lg px-3 py-2 text-sm',
          user ? 'bg-brand text-brand-foreground' : 'bg-muted',
        )}
      >
        {children}
      </div>
    </div>
  );
}

function BootstrapStep() {
  const { t } = useLocale();
  const chat = useChat();
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const started = useRef(false);

  const run = useCallback(async () => {
    setBusy(true);
    setError('');
    setStatus(t('userIntro.bootstrapEngines'));
    try {
      const result = await chat.bootstrapHostedConfidentialSession((next) => setStatus(next));
      if (result.ok) completeUserIntro();
      else {
        setError(result.message || t('userIntro.bootstrapFailed'));
        setStatus('');
      }
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setBusy(false);
    }
  }, [chat, t]);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void run();
  }, [run]);

  if (busy || !error)
    return (
      <div className="flex items-center gap-2 text-sm" data-testid="intro-bootstrap-status">
        <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
        {status || t('userIntro.bootstrapEngines')}
      </div>
    );
  return (
    <div className="flex flex-col gap-3" data-testid="intro-bootstrap-error">
      <p className="text-sm text-destructive">{error}</p>
      <Button variant="brand" disabled={busy} onClick={() => void run()}>
        {t('userIntro.retryBootstrap')}
      </Button>
      <Button variant="outline" onClick={() => chat.openConfidentialSettings()}>
        {t('userIntro.openSettings')}
      </Button>
      <Button variant="ghost" data-testid="intro-continue" onClick={completeUserIntro}>
        {t('userIntro.continueAnyway')}
      </Button>
    </div>
  );
}

export function UserIntro() {
  const { t, locale } = useLocale();
  const { user } = useAuth();
  const chat = useChat();
  const [step, setStep] = useState<UserIntroStep>(() => (user ? 'bootstrap' : 'intro'));
  const back = (
    <Button variant="ghost" size="sm" className="self-start" onClick={() => setStep('intro')}>
      {'← '}
      {t('userIntro.back')}
    </Button>
  );

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby="user-intro-title"
      data-testid="user-intro"
      data-step={step}
      className="fixed inset-0 z-200 flex items-center justify-center bg-background/90 p-4"
    >
      <div className="flex max-h-full w-full max-w-lg flex-col gap-3 rounded-lg border bg-background p-5 shadow-lg">
        <header>
          <h2 id="user-intro-title" className="text-lg font-semibold">
            {t('userIntro.title')}
          </h2>
          {step === 'intro' ? (
            <p className="text-sm text-muted-foreground">{t('userIntro.subtitle')}</p>
          ) : null}
        </header>
        {/* The conversation scrolls; the intro step's actions stay below it, always in view. */}
        <div className="flex min-h-0 flex-col gap-3 overflow-y-auto">
          {step === 'intro' ? (
            <>
              <Bubble from="assistant">{t('userIntro.threadWelcome')}</Bubble>
              <Bubble from="user">{t('userIntro.threadUserQuestion')}</Bubble>
              <Bubble from="assistant">
                <PlainMarkdown text={privacyIntroText(locale)} />
              </Bubble>
            </>
          ) : null}
          {step === 'signup' ? (
            <>
              {back}
              <QuickRegisterForm
                onSuccess={() => setStep('bootstrap')}
                onSignIn={() => setStep('login')}
              />
            </>
          ) : null}
          {step === 'login' ? (
            <>
              {back}
              <SignInForm hint={t('userIntro.loginHint')} onSuccess={() => setStep('bootstrap')} />
              <p className="text-center text-sm">
                {t('userIntro.noAccount')}{' '}
                <Button variant="link" className="h-auto p-0" onClick={() => setStep('signup')}>
                  {t('userIntro.createAccount')}
                </Button>
              </p>
            </>
          ) : null}
          {step === 'bootstrap' ? <BootstrapStep /> : null}
        </div>
        {step === 'intro' ? (
          <footer className="flex shrink-0 flex-col gap-2" data-testid="intro-actions">
            <Button
              variant="brand"
              data-testid="intro-create-account"
              onClick={() => setStep('signup')}
            >
              {t('userIntro.createAccount')}
            </Button>
            <Button variant="outline" data-testid="intro-sign-in" onClick={() => setStep('login')}>
              {t('auth.signIn')}
            </Button>
            {isNativeApp() ? (
              <Button
                variant="ghost"
                data-testid="intro-local-only"
                onClick={() => {
                  chat.setConfidentialModeEnabled(false);
                  completeUserIntro();
                }}
              >
                {t('userIntro.localOnly')}
              </Button>
            ) : null}
          </footer>
        ) : null}
      </div>
    </div>
  );
}
