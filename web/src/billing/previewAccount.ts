// A preview pass's account as the application frame sees it: whether the signed-in account is
// one, and whether its low-messages warning shows.
import type { AuthUser } from '@/auth/authTypes';

export function isPreviewAccount(user: AuthUser | null | undefined): boolean {
  return user?.accountKind === 'preview_pass' || user?.verificationStatus === 'preview_pass';
}

/** Whether the low-messages warning shows for this user. */
export function previewBannerVisible(
  user: AuthUser | null | undefined,
  dismissed: boolean,
): boolean {
  const left = user?.messagesRemaining;
  return isPreviewAccount(user) && typeof left === 'number' && left >= 1 && left <= 5 && !dismissed;
}
