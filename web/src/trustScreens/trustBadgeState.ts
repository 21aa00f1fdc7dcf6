// What the trust badge shows: its state, label, hint and tone, and which notice follows a change.
// Everything here is computed from what was verified; the badge component only renders it.
import type { TranslationKey } from '@/locales/en';
import { localEndpointPresets } from '@/chat/localEndpointPresets';
import { decideEngineTrust, factsOf } from '@/trust/engineTrustDecision';
import type { VerifiedEngineTrust } from '@/trust/engineTrustRecords';

export type TrustBadgeState = 'verifying' | 'warning' | 'verified' | 'neutral';

export interface TrustBadgeInput {
  /** Confidential chat is in use: always in a plain browser, else when the user turned it on. */
  active: boolean;
  verifying: boolean;
  pending: boolean;
  error: string | null;
  /** The error is a network fault (the gateway did not answer), not a failed check. */
  unreachable?: boolean;
  /** The verified summary the readiness flow holds, or none. */
  summary: VerifiedEngineTrust | null;
  selectedEngineId: string | null;
  hasPlatform: boolean;
  now: number;
}

/**
 * The chosen engine counts as verified only when the one trust decision says its summary may be
 * counted as ready now: the summary is for that engine, agrees with its bundle, its evidence is
 * fresh and its window holds.
 */
export function engineCountsAsVerified(
  input: Pick<TrustBadgeInput, 'summary' | 'selectedEngineId' | 'now'>,
): boolean {
  if (input.selectedEngineId === null || !input.summary) return false;
  return decideEngineTrust(
    'ready',
    factsOf(input.summary, input.now, { engineId: input.selectedEngineId }),
  ).ok;
}

export function trustBadgeState(input: TrustBadgeInput): TrustBadgeState {
  if (!input.active) return 'neutral';
  if (input.verifying || input.pending) return 'verifying';
  if (input.error) return 'warning';
  if (input.hasPlatform && engineCountsAsVerified(input)) return 'verified';
  return 'neutral';
}

/** One text of the badge: a translation key with its values, or keys joined by " · ". */
export type BadgeText =
  | { key: TranslationKey; params?: Record<string, string> }
  | { parts: (TranslationKey | { raw: string })[] }
  | { raw: string };

export type BadgeTone = 'verified' | 'development' | 'warning' | 'verifying' | 'brand' | 'plain';

export interface TrustBadgeView {
  state: TrustBadgeState;
  /** The verified evidence is the development stand-in's, not a hardware attestation. */
  development: boolean;
  label: BadgeText;
  hint: BadgeText;
  tone: BadgeTone;
}

/** The known local server whose address is the configured one, else the address's host. */
export function localServerName(baseUrl: string | null): string | null {
  const url = (baseUrl ?? '').trim().replace(/\/+$/, '');
  if (url === '') return null;
  const preset = localEndpointPresets.find((p) => p.baseUrl === url);
  if (preset) return preset.label;
  try {
    return new URL(url).host || null;
  } catch {
    return null;
  }
}

export function trustBadgeView(
  input: TrustBadgeInput & { localBaseUrl: string | null },
): TrustBadgeView {
  const state = trustBadgeState(input);
  const development =
    state === 'verified' && input.summary?.signatureEvidence.mode !== 'production';
  if (!input.active) {
    const server = localServerName(input.localBaseUrl);
    return {
      state,
      development: false,
      label: {
        parts: server ? ['inference.statusLocal', { raw: server }] : ['inference.statusLocal'],
      },
      hint: { key: 'inference.statusLocalHint', params: { url: input.localBaseUrl ?? '' } },
      tone: 'plain',
    };
  }
  switch (state) {
    case 'verifying':
      return {
        state,
        development,
        label: { key: 'trustStatus.verifying' },
        hint: { key: 'trustStatus.verifying' },
        tone: 'verifying',
      };
    case 'warning':
      return {
        state,
        development,
        label: { key: input.unreachable ? 'trustStatus.unreachable' : 'trustStatus.warning' },
        hint: input.error ? { raw: input.error } : { key: 'trustStatus.warningHint' },
        tone: 'warning',
      };
    case 'verified':
      return development
        ? {
            state,
            development,
            label: { key: 'trustStatus.verifiedDevelopment' },
            hint: { key: 'trustStatus.verifiedDevelopmentHint' },
            tone: 'development',
          }
        : {
            state,
            development,
            label: { key: 'trustStatus.verified' },
            hint: { key: 'trustStatus.verifiedHint' },
            tone: 'verified',
          };
    default:
      return {
        state,
        development,
        label: { parts: ['inference.statusConfidential', 'inference.statusTee'] },
        hint: { key: 'topbar.inferenceConfidentialHint' },
        tone: 'brand',
      };
  }
}

export interface BadgeMemory {
  verified: boolean;
  verifying: boolean;
  /** Whether the badge has rendered once with confidential chat in use. */
  seen: boolean;
}

export const EMPTY_BADGE_MEMORY: BadgeMemory = { verified: false, verifying: false, seen: false };

/**
 * The notice a change shows: "restored" on the first render already verified, "fresh" when a
 * verification just ended verified, "restored" when it became verified without one.
 */
export function badgeNotice(
  memory: BadgeMemory,
  verified: boolean,
  verifying: boolean,
): 'fresh' | 'restored' | null {
  if (!memory.seen) return verified && !verifying ? 'restored' : null;
  if (!verified || memory.verified) return null;
  return memory.verifying ? 'fresh' : 'restored';
}

export const NOTICE_KEYS = {
  fresh: { hardware: 'trustStatus.freshNotice', development: 'trustStatus.freshNoticeDevelopment' },
  restored: {
    hardware: 'trustStatus.restoredNotice',
    development: 'trustStatus.restoredNoticeDevelopment',
  },
} as const satisfies Record<
  'fresh' | 'restored',
  Record<'hardware' | 'development', TranslationKey>
>;

export const BADGE_NOTICE_VISIBLE_MS = 2400;
export const BADGE_NOTICE_CLEARED_MS = 2800;
