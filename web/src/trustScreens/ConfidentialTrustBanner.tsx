// The banner above the chat: announced maintenance, or a send that trust checks blocked.
import { useEffect, useState } from 'react';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { dismissConfidentialTrustAlert } from '@/trust/confidentialTrustState';
import { loadTrustChecks } from '@/trust/loadTrustChecks';
import type { ActiveMaintenanceWindow } from '@/trust/maintenanceWindows';
import { useConfidentialTrust } from './useConfidentialTrust';

export const MAINTENANCE_POLL_MS = 60_000;
const SOFT_FALLBACK_MS = 90 * 60_000;

type ShownMaintenance = ActiveMaintenanceWindow & { message: string };

export interface ConfidentialTrustBannerProps {
  modeEnabled: boolean;
  engineId: string | null;
}

export function ConfidentialTrustBanner({ modeEnabled, engineId }: ConfidentialTrustBannerProps) {
  const { t } = useLocale();
  const trust = useConfidentialTrust();
  const [maintenance, setMaintenance] = useState<ShownMaintenance | null>(null);

  useEffect(() => {
    if (!modeEnabled) {
      setMaintenance(null);
      return;
    }
    let live = true;
    // The signed windows are read with the trust checks, which load on the first poll; a poll
    // whose load fails shows no window and the next poll tries again.
    const poll = () => {
      void loadTrustChecks()
        .then(async (checks) => {
          const active = await checks.activeMaintenanceWindow(engineId ? { engineId } : {});
          return active && { ...active, message: checks.maintenanceBannerMessage(active) };
        })
        .catch(() => null)
        .then((shown) => {
          if (live) setMaintenance(shown);
        });
    };
    poll();
    const timer = setInterval(poll, MAINTENANCE_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [modeEnabled, engineId]);

  if (!modeEnabled) return null;
  const troubled = trust.confidentialTrustError !== null || trust.confidentialTrustPending;
  const time = (ms: number) =>
    new Date(ms).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });

  if (maintenance?.phase === 'hard' || (maintenance?.phase === 'soft' && troubled)) {
    const hard = maintenance.phase === 'hard';
    const until = hard
      ? maintenance.hardNotAfterMs
      : (maintenance.softNotAfterMs ?? Date.now() + SOFT_FALLBACK_MS);
    return (
      <div
        role="status"
        data-testid="trust-banner"
        data-kind={`maintenance-${maintenance.phase}`}
        className="mx-3 my-2 rounded-md border border-amber-400 bg-amber-50 p-3 text-sm dark:bg-amber-950"
      >
        <p className="font-medium">
          {t(hard ? 'confidential.maintenanceHardTitle' : 'confidential.maintenanceSoftTitle')}
        </p>
        <p>{maintenance.message}</p>
        <p className="text-xs text-muted-foreground">
          {t(hard ? 'confidential.maintenanceRetryHint' : 'confidential.maintenanceSoftRetryHint', {
            until: time(until),
          })}
        </p>
      </div>
    );
  }
  if (!troubled) return null;
  const text =
    trust.confidentialTrustError ??
    t(
      trust.confidentialTrustPending
        ? 'confidential.platformError.gateway_hash_updating_pending'
        : 'confidential.platformError.gateway_hash_updating',
    );
  return (
    <div
      role="alert"
      data-testid="trust-banner"
      data-kind={trust.confidentialTrustUnreachable ? 'unreachable' : 'blocked'}
      className="mx-3 my-2 rounded-md border border-amber-400 bg-amber-50 p-3 text-sm dark:bg-amber-950"
    >
      <p className="font-medium">
        {t(
          trust.confidentialTrustError !== null && trust.confidentialTrustUnreachable
            ? 'confidential.trustUnreachableTitle'
            : 'confidential.trustSendBlockedTitle',
        )}
      </p>
      <p data-testid="trust-banner-text">{text}</p>
      {!trust.confidentialTrustPending && (
        <Button
          variant="outline"
          size="sm"
          data-testid="trust-banner-dismiss"
          onClick={dismissConfidentialTrustAlert}
        >
          {t('confidential.trustDismissAlert')}
        </Button>
      )}
    </div>
  );
}
