// The trust badge of the top bar: verifying, verified, unverified, or quiet. A verified badge
// opens the security report; otherwise the settings.
import { useEffect, useRef, useState } from 'react';
import { useLocale } from '@/locales/LocaleContext';
import { useConfidentialTrust } from './useConfidentialTrust';
import {
  BADGE_NOTICE_CLEARED_MS,
  BADGE_NOTICE_VISIBLE_MS,
  badgeNotice,
  trustBadgeState,
  type TrustBadgeState,
} from './trustBadgeState';

export interface TrustStatusBadgeProps {
  modeEnabled: boolean;
  selectedEngineId: string | null;
  onOpenReport: () => void;
  onOpenSettings: () => void;
}

const LABELS = {
  verifying: 'trustStatus.verifying',
  verified: 'trustStatus.verified',
  warning: 'trustStatus.warning',
  neutral: 'trustStatus.warning',
} as const;

export function TrustStatusBadge(props: TrustStatusBadgeProps) {
  const { t } = useLocale();
  const trust = useConfidentialTrust();
  const state = trustBadgeState({
    modeEnabled: props.modeEnabled,
    verifying: trust.confidentialTrustVerifying,
    pending: trust.confidentialTrustPending,
    error: trust.confidentialTrustError,
    summaryEngineId: trust.confidentialVerifiedTrust?.engineId ?? null,
    selectedEngineId: props.selectedEngineId,
    hasPlatform: trust.confidentialVerifiedPlatform !== null,
  });
  const previous = useRef<TrustBadgeState | null>(null);
  const shownVerified = useRef(false);
  const [notice, setNotice] = useState<{ text: string; visible: boolean } | null>(null);

  useEffect(() => {
    const kind = badgeNotice(previous.current, state, shownVerified.current);
    previous.current = state;
    if (state === 'verified') shownVerified.current = true;
    if (!kind) return;
    setNotice({
      text: t(kind === 'fresh' ? 'trustStatus.freshNotice' : 'trustStatus.restoredNotice'),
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
  }, [state, t]);

  if (state === 'neutral' && !props.modeEnabled) return null;
  const tooltip =
    state === 'verified'
      ? t('trustStatus.verifiedHint')
      : state === 'warning'
        ? (trust.confidentialTrustError ?? t('trustStatus.warningHint'))
        : t('topbar.inferenceConfidentialHint');
  const tone =
    state === 'verified'
      ? 'text-emerald-700 dark:text-emerald-400'
      : state === 'warning'
        ? 'text-amber-700 dark:text-amber-400'
        : 'text-muted-foreground';
  return (
    <span className="relative inline-flex items-center">
      <button
        type="button"
        data-testid="trust-status-badge"
        data-state={state}
        title={tooltip}
        className={`rounded-md px-2 py-1 text-xs font-medium ${tone}`}
        onClick={() => (state === 'verified' ? props.onOpenReport() : props.onOpenSettings())}
      >
        {t(LABELS[state])}
      </button>
      {notice && (
        <span
          role="status"
          data-testid="trust-status-notice"
          className={`absolute top-full mt-1 whitespace-nowrap rounded bg-popover px-2 py-1 text-xs shadow transition-opacity ${notice.visible ? 'opacity-100' : 'opacity-0'}`}
        >
          {notice.text}
        </span>
      )}
    </span>
  );
}
