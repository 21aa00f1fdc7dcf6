// The send that a sign-in interrupted, kept in session storage until the user signs in (it is
// sent again), chooses local inference (it is sent there), or closes the dialog (its text and
// skill go back into the composer). Reading it removes it; a missing or unreadable record reads
// as none.
import { isPendingSkill } from '@/skills/skillDraftForm';
import type { SignInStash } from './turn/turnTypes';

export const LOGIN_SEND_STASH_KEY = 'quorvel.auth.loginSendStash.v1';

function storage(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function writeLoginSendStash(stash: SignInStash): void {
  try {
    storage()?.setItem(LOGIN_SEND_STASH_KEY, JSON.stringify(stash));
  } catch (error) {
    // A full or blocked storage loses the resume, not the text: the dialog's close puts it back
    // only from the stash, so say so in the log.
    console.warn('keeping the interrupted send failed', error);
  }
}

function isStash(value: unknown): value is SignInStash {
  if (!value || typeof value !== 'object') return false;
  const record = value as Record<string, unknown>;
  return (
    typeof record.text === 'string' &&
    (record.chatId === null || typeof record.chatId === 'string') &&
    typeof record.isDraft === 'boolean' &&
    Array.isArray(record.pendingAttachments) &&
    (record.pendingSkill === null || isPendingSkill(record.pendingSkill)) &&
    typeof record.skipAddUser === 'boolean' &&
    (record.assistantMessageId === null || typeof record.assistantMessageId === 'string')
  );
}

/** The stashed send, removed from storage; null when there is none or it cannot be read. */
export function takeLoginSendStash(): SignInStash | null {
  const store = storage();
  if (!store) return null;
  let raw: string | null = null;
  try {
    raw = store.getItem(LOGIN_SEND_STASH_KEY);
    store.removeItem(LOGIN_SEND_STASH_KEY);
  } catch {
    return null;
  }
  if (!raw) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    return isStash(parsed) ? parsed : null;
  } catch {
    return null;
  }
}
