// Which state the trust badge shows, and which notice follows a change.
export type TrustBadgeState = 'verifying' | 'warning' | 'verified' | 'neutral';

export function trustBadgeState(input: {
  modeEnabled: boolean;
  verifying: boolean;
  pending: boolean;
  error: string | null;
  summaryEngineId: string | null;
  selectedEngineId: string | null;
  hasPlatform: boolean;
}): TrustBadgeState {
  if (input.modeEnabled && (input.verifying || input.pending)) return 'verifying';
  if (input.error) return 'warning';
  if (
    input.modeEnabled &&
    input.summaryEngineId !== null &&
    input.summaryEngineId === input.selectedEngineId &&
    input.hasPlatform
  ) {
    return 'verified';
  }
  return 'neutral';
}

/** "fresh" right after a verification, "restored" the first time without one, else none. */
export function badgeNotice(
  previous: TrustBadgeState | null,
  next: TrustBadgeState,
  shownVerifiedBefore: boolean,
): 'fresh' | 'restored' | null {
  if (next !== 'verified' || previous === 'verified') return null;
  if (previous === 'verifying') return 'fresh';
  return shownVerifiedBefore ? null : 'restored';
}

export const BADGE_NOTICE_VISIBLE_MS = 2400;
export const BADGE_NOTICE_CLEARED_MS = 2800;
