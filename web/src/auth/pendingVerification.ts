// The verification a sign-in or registration left pending, kept for the tab's session so the
// verification page can pick it up.
export const PENDING_VERIFICATION_KEY = 'quorvel.pendingVerification.v1';

export interface PendingVerification {
  userId: string;
  email?: string;
  phone?: string;
  fromRegister?: boolean;
  fromLogin?: boolean;
}

export function readPendingVerification(): PendingVerification | null {
  try {
    const parsed: unknown = JSON.parse(
      window.sessionStorage.getItem(PENDING_VERIFICATION_KEY) ?? 'null',
    );
    if (typeof parsed !== 'object' || parsed === null) return null;
    const record = parsed as Record<string, unknown>;
    if (typeof record.userId !== 'string' || !record.userId.trim()) return null;
    const out: PendingVerification = { userId: record.userId };
    if (typeof record.email === 'string') out.email = record.email;
    if (typeof record.phone === 'string') out.phone = record.phone;
    if (record.fromRegister === true) out.fromRegister = true;
    if (record.fromLogin === true) out.fromLogin = true;
    return out;
  } catch {
    return null;
  }
}

export function storePendingVerification(info: PendingVerification): void {
  try {
    window.sessionStorage.setItem(PENDING_VERIFICATION_KEY, JSON.stringify(info));
  } catch {
    // ignored
  }
}

export function clearPendingVerification(): void {
  try {
    window.sessionStorage.removeItem(PENDING_VERIFICATION_KEY);
  } catch {
    // ignored
  }
}
