// The invitation to add a passkey after signing in on an Apple device: a status strip in the
// application frame, or a dialog in the mobile shell. It waits until the first-run introduction
// is done, never shows on the account security page itself, and once dismissed (by "Later",
// the close icon or following the link) it stays away for that user.
import { KeyRound, X } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import { Button } from '@/kit/Button';
import { ModalScrim } from '@/kit/ModalScrim';
import { useLocale } from '@/locales/LocaleContext';
import { isNativeMobile } from '@/shell/platform';
import { Link, useLocation } from '@/shell/routing';
import { USER_INTRO_COMPLETED_EVENT, userIntroDueNow } from '@/shell/userIntroState';
import { useAuth } from './AuthContext';
import {
  dismissPasskeyNudge,
  isPasskeyNudgePending,
  passkeysSupported,
  passkeyUiEnabled,
  readPasskeyNudgeDismissals,
  shouldShowPasskeyNudge,
} from './passkeys';

export const PASSKEY_NUDGE_TARGET = '/account/security#account-security-passkeys';

function dismissedFor(userId: string): boolean {
  return readPasskeyNudgeDismissals()[userId.trim()] === true;
}

/** Whether the nudge may show now, before the device is asked whether it can run a ceremony. */
export function passkeyNudgeDue(input: {
  path: string;
  introDue: boolean;
  userId: string | undefined;
  passkeyCount: number | undefined;
}): boolean {
  if (input.path.startsWith('/account/security') || input.introDue) return false;
  const userId = input.userId ?? '';
  return shouldShowPasskeyNudge(
    userId,
    input.passkeyCount,
    isPasskeyNudgePending(),
    passkeyUiEnabled(),
    userId.trim() !== '' && dismissedFor(userId),
  );
}

function canRunCeremony(): Promise<boolean> {
  return Promise.resolve(isNativeMobile() || passkeysSupported());
}

export function PasskeyNudge() {
  const { t } = useLocale();
  const { user, loading } = useAuth();
  const { pathname } = useLocation();
  const [shown, setShown] = useState(false);
  const [introCompletions, setIntroCompletions] = useState(0);
  const titleId = useId();
  const userId = user?.id;
  const passkeyCount = user?.passkeyCount;

  useEffect(() => {
    const recheck = () => setIntroCompletions((n) => n + 1);
    window.addEventListener(USER_INTRO_COMPLETED_EVENT, recheck);
    return () => window.removeEventListener(USER_INTRO_COMPLETED_EVENT, recheck);
  }, []);

  useEffect(() => {
    const due = passkeyNudgeDue({
      path: pathname,
      introDue: userIntroDueNow(loading),
      userId,
      passkeyCount,
    });
    setShown(false);
    if (!due || !userId) return undefined;
    let current = true;
    void canRunCeremony().then((able) => {
      if (current && able && !dismissedFor(userId)) setShown(true);
    });
    return () => {
      current = false;
    };
  }, [loading, pathname, userId, passkeyCount, introCompletions]);

  if (!shown || !userId) return null;

  const dismiss = () => {
    dismissPasskeyNudge(userId);
    setShown(false);
  };
  const addLink = (
    <Link to={PASSKEY_NUDGE_TARGET} data-testid="passkey-nudge-add" onClick={dismiss}>
      {t('passkeyNudge.add')}
    </Link>
  );

  if (isNativeMobile()) {
    return (
      <ModalScrim testId="passkey-nudge-scrim" busy={false} onCancel={dismiss}>
        <div
          role="dialog"
          aria-modal="true"
          aria-labelledby={titleId}
          data-testid="passkey-nudge"
          className="w-full max-w-md rounded-lg border border-border/60 bg-popover p-4 text-sm text-popover-foreground shadow-2xl max-md:self-end"
        >
          <h2 id={titleId} className="flex items-center gap-2 font-semibold">
            <KeyRound className="h-4 w-4 text-brand" aria-hidden="true" />
            {t('passkeyNudge.title')}
          </h2>
          <p className="mt-2 text-muted-foreground">{t('passkeyNudge.body')}</p>
          <div className="mt-4 flex justify-end gap-2">
            <Button variant="ghost" onClick={dismiss}>
              {t('passkeyNudge.later')}
            </Button>
            <Button asChild variant="brand">
              {addLink}
            </Button>
          </div>
        </div>
      </ModalScrim>
    );
  }

  return (
    <div
      role="status"
      data-testid="passkey-nudge"
      className="flex items-center gap-2 border-b bg-brand/10 px-3 py-1.5 text-sm"
    >
      <KeyRound className="h-4 w-4 shrink-0 text-brand" aria-hidden="true" />
      <p className="min-w-0 flex-1">
        <strong>{t('passkeyNudge.title')}</strong>{' '}
        <span className="text-muted-foreground">{t('passkeyNudge.body')}</span>
      </p>
      <Button asChild variant="outline" size="sm">
        {addLink}
      </Button>
      <Button variant="ghost" size="icon" aria-label={t('passkeyNudge.later')} onClick={dismiss}>
        <X aria-hidden="true" />
      </Button>
    </div>
  );
}
