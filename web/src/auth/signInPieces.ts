// Pieces the sign-in, verification and registration pages share.
import { usesHostedWebRoutes } from '@/shell/platform';
import type { NavigateFunction } from '@/shell/routing';
import { storePendingVerification, type PendingVerification } from './pendingVerification';

export {
  clearPendingVerification,
  PENDING_VERIFICATION_KEY,
  readPendingVerification,
  storePendingVerification,
  type PendingVerification,
} from './pendingVerification';

export const RESEND_COOLDOWN_MS = 60_000;

export function goToVerification(
  navigate: NavigateFunction,
  info: PendingVerification & { orgApplicationPending?: boolean },
): void {
  const { orgApplicationPending, ...pending } = info;
  storePendingVerification(pending);
  navigate('/verify', { replace: true, state: { ...pending, orgApplicationPending } });
}

/** The form's password fields (autofill may bypass the view state), else the state values. */
export function readFormPasswords(
  form: HTMLFormElement | null,
  fallback: { password: string; passwordConfirm: string },
): { password: string; passwordConfirm: string } {
  const field = (name: string) => {
    const element = form?.elements.namedItem(name);
    return element instanceof HTMLInputElement ? element.value : null;
  };
  return {
    password: field('password') ?? fallback.password,
    passwordConfirm: field('passwordConfirm') ?? fallback.passwordConfirm,
  };
}

/** Where the destination of a code is shown: a masked e-mail or phone, or none. */
export function maskDestination(email?: string, phone?: string): string | null {
  const mail = (email ?? '').trim();
  if (mail.includes('@')) {
    const at = mail.lastIndexOf('@');
    const local = mail.slice(0, at);
    const domain = mail.slice(at + 1);
    if (!local || !domain) return null;
    const kept = local.length <= 2 ? local.slice(0, 1) : `${local.slice(0, 2)}***`;
    return `${kept}@${domain}`;
  }
  const number = (phone ?? '').trim();
  if (number.length >= 4) {
    const head = number.slice(0, -4).replace(/\d/g, '*');
    return `${head}${number.slice(-4)}`;
  }
  return null;
}

export function appHomePath(): string {
  return usesHostedWebRoutes() ? '/app' : '/';
}

/** A return path from route state: only same-site absolute paths are honoured. */
export function safeReturnPath(returnTo: unknown): string {
  const trimmed = typeof returnTo === 'string' ? returnTo.trim() : '';
  if (trimmed.startsWith('/') && !trimmed.startsWith('//')) return trimmed;
  return appHomePath();
}

/** An e-mail and phone pair with blank values left out. */
export function contactFields(email: string, phone: string): { email?: string; phone?: string } {
  const out: { email?: string; phone?: string } = {};
  if (email.trim()) out.email = email.trim();
  if (phone.trim()) out.phone = phone.trim();
  return out;
}
