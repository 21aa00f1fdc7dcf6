// The trust badge of the top bar: what was verified for the engine confidential chat sends to
// (hardware or development evidence), a check running, a failure, or the local server in use. A
// verified badge opens the security report; otherwise the settings.
import { Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useLocale } from '@/locales/LocaleContext';
import { useConfidentialTrust } from './useConfidentialTrust';
import {
  BADGE_NOTICE_CLEARED_MS,
  BADGE_NOTICE_VISIBLE_MS,
  EMPTY_BADGE_MEMORY,
  NOTICE_KEYS,
  badgeNotice,
  trustBadgeView,
  type BadgeMemory,
  type BadgeText,
  type BadgeTone,
} from './trustBadgeState';

export interface TrustStatusBadgeProps {
  /** Confidential chat is in use (always in a plain browser). */
  active: boolean;
  selectedEngineId: string | null;
  /** The configured local server's address, for the local badge. */
  localBaseUrl: string | null;
  onOpenReport: () => void;
  onOpenSettings?: () => void;
}

const TONES: Record<BadgeTone, string> = {
  verified: 'text-emerald-700 dark:text-emerald-400',
  development: 'text-orange-700 dark:text-orange-400',
  warning: 'text-amber-700 dark:text-amber-400',
  verifying: 'text-blue-700 dark:text-blue-400',
  brand: 'text-primary',
  plain: 'text-muted-foreground',
};

/** The time the badge decides at: now, and again each minute, so trust that runs out while
 * nothing else changes leaves "verified" by itself. */
function useMinuteTick(): number {
  const [tick, setTick] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setTick(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, []);
  // A summary verified since the last tick is not from the future.
  return Math.max(tick, Date.now());
}

function useBadgeText(): (text: BadgeText) => string {
  const { t } = useLocale();
  return (text) => {
    if ('raw' in text) return text.raw;
    if ('key' in text) return t(text.key, text.params);
    return text.parts.map((p) => (typeof p === 'string' ? t(p) : p.raw)).join(' · ');
  };
}

export function TrustStatusBadge(props: TrustStatusBadgeProps) {
  const { t } = useLocale();
  const show = useBadgeText();
  const trust = useConfidentialTrust();
  const now = useMinuteTick();
  const view = trustBadgeView({
    active: props.active,
    verifying: trust.confidentialTrustVerifying,
    pending: trust.confidentialTrustPending,
    error: trust.confidentialTrustError,
    unreachable: trust.confidentialTrustUnreachable,
    summary: trust.confidentialVerifiedTrust,
    selectedEngineId: props.selectedEngineId,
    hasPlatform: trust.confidentialVerifiedPlatform !== null,
    now,
    localBaseUrl: props.localBaseUrl,
  });
  const verified = view.state === 'verified';
  const verifying = view.state === 'verifying';
  const memory = useRef<BadgeMemory>(EMPTY_BADGE_MEMORY);
  const [notice, setNotice] = useState<{ text: string; visible: boolean } | null>(null);

  useEffect(() => {
    if (!props.active) {
      // Leaving confidential chat forgets everything the notices remember.
      memory.current = EMPTY_BADGE_MEMORY;
      setNotice(null);
      return;
    }
    const kind = badgeNotice(memory.current, verified, verifying);
    memory.current = { verified, verifying, seen: true };
    if (!kind) return;
    setNotice({
      text: t(NOTICE_KEYS[kind][view.development ? 'development' : 'hardware']),
      visible: true,
    });
    const hide = setTimeout(
      () => setNotice((n) => n && { ...n, visible: false }),
      BADGE_NOTICE_VISIBLE_MS,
    );
    const clear = setTimeout(() => setNotice(null), BADGE_NOTICE_CLEARED_MS);
    return () => {
      clearTimeout(hide);
      clearTimeout(clear);
    };
    // The notice follows the verified and verifying flags, not every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.active, verified, verifying]);

  const label = show(view.label);
  const hint = show(view.hint);
  const className = `inline-flex items-center gap-1 rounded-md px-2 py-1 text-xs font-medium ${TONES[view.tone]}`;
  const content = (
    <>
      {verifying && <Loader2 className="size-3 animate-spin" aria-hidden="true" />}
      {label}
    </>
  );
  const opensReport = verified;
  const clickable = opensReport || props.onOpenSettings !== undefined;
  const common = {
    'data-testid': 'trust-status-badge',
    'data-trust-status': view.state,
    'data-state': view.state,
    'data-evidence': verified ? (view.development ? 'development' : 'hardware') : undefined,
    title: hint,
    className,
  };
  return (
    <span className="relative inline-flex items-center">
      {clickable ? (
        <button
          type="button"
          {...common}
          aria-label={`${label}. ${t(opensReport ? 'trustStatus.openReport' : 'inference.statusOpenSettings')}`}
          onClick={() => (opensReport ? props.onOpenReport() : props.onOpenSettings?.())}
        >
          {content}
        </button>
      ) : (
        <span {...common}>{content}</span>
      )}
      {notice && (
        <span
          role="status"
          aria-live="polite"
          data-testid="trust-status-notice"
          className={`absolute top-full right-0 z-10 mt-1 whitespace-nowrap rounded bg-popover px-2 py-1 text-xs shadow transition-opacity ${notice.visible ? 'opacity-100' : 'opacity-0'}`}
        >
          {notice.text}
        </span>
      )}
    </span>
  );
}
