// Small rules of the account security page: session labels and the action runner.
import { useCallback, useState } from 'react';
import { errorMessage, formatAuthError } from '@/gateway/authErrors';
import { useLocale } from '@/locales/LocaleContext';
import type { SessionEntry } from './authTypes';

export function sessionLabel(session: SessionEntry): string {
  const label = session.clientLabel?.trim();
  if (label) return label;
  const agent = session.userAgent ?? '';
  if (!agent) return session.id;
  const has = (token: string) => agent.toLowerCase().includes(token.toLowerCase());
  if (has('Macintosh') && has('AppleWebKit') && !has('Chrome/') && !has('Firefox/'))
    return 'Quorvel Desktop · macOS';
  if (has('iPhone') || has('iPad') || has('iPod')) return 'Quorvel Mobile · iOS';
  if (has('Android')) return 'Quorvel Mobile · Android';
  if (has('Chrome/')) return 'Quorvel Web · Chrome';
  if (has('Safari/')) return 'Quorvel Web · Safari';
  if (has('Firefox/')) return 'Quorvel Web · Firefox';
  return agent.length > 96 ? `${agent.slice(0, 93)}…` : agent;
}

export interface AccountAction {
  error: string;
  success: string;
  busy: boolean;
  /** `successText` may be chosen from the action's value; none shows no success line. */
  run: <T>(
    action: () => Promise<T>,
    successText?: string | ((value: T) => string | undefined),
  ) => Promise<T | undefined>;
  clearSuccess: () => void;
}

export function useAccountAction(refreshProfile?: () => Promise<unknown>): AccountAction {
  const { t } = useLocale();
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const [busy, setBusy] = useState(false);
  const run = useCallback(
    async <T>(
      action: () => Promise<T>,
      successText?: string | ((value: T) => string | undefined),
    ): Promise<T | undefined> => {
      setError('');
      setSuccess('');
      setBusy(true);
      try {
        const value = await action();
        if (refreshProfile) await refreshProfile();
        const text = typeof successText === 'function' ? successText(value) : successText;
        if (text) setSuccess(text);
        return value;
      } catch (failure) {
        setError(formatAuthError(errorMessage(failure) || 'action_failed', t, 'Action failed'));
        return undefined;
      } finally {
        setBusy(false);
      }
    },
    [refreshProfile, t],
  );
  return { error, success, busy, run, clearSuccess: () => setSuccess('') };
}
