// An announced maintenance window of the gateway or the chosen engine, as a notice above the
// composer: planned downtime while the window's hard phase runs, and, after it, while a trust
// check still fails or waits, that maintenance may still be going on. The signed list of
// windows is read at mount and once a minute; nothing is shown while it cannot be read.
import { useEffect, useState } from 'react';
import { ComposerNotice } from '@/chat/composer/ComposerNotices';
import { useLocale } from '@/locales/LocaleContext';
import { loadTrustChecks } from '@/trust/loadTrustChecks';
import type { ActiveMaintenanceWindow } from '@/trust/maintenanceWindows';
import { useConfidentialTrust } from './useConfidentialTrust';

export const MAINTENANCE_POLL_MS = 60_000;
const SOFT_FALLBACK_MS = 90 * 60_000;

type ShownMaintenance = ActiveMaintenanceWindow & { message: string };

/** The window in force for the engine, read while confidential chat is on. */
function useMaintenanceWindow(modeEnabled: boolean, engineId: string | null) {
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
  return maintenance;
}

export interface PlannedMaintenanceProps {
  modeEnabled: boolean;
  engineId: string | null;
}

export function PlannedMaintenanceNotice({ modeEnabled, engineId }: PlannedMaintenanceProps) {
  const { t } = useLocale();
  const trust = useConfidentialTrust();
  const maintenance = useMaintenanceWindow(modeEnabled, engineId);
  // A dismissed notice stays hidden for its window and phase; the next phase shows again.
  const [dismissed, setDismissed] = useState<string | null>(null);
  if (!modeEnabled || !maintenance) return null;
  const troubled = trust.confidentialTrustError !== null || trust.confidentialTrustPending;
  const hard = maintenance.phase === 'hard';
  if (!hard && !troubled) return null;
  const key = `${maintenance.manifestVersion}:${maintenance.notBeforeMs}:${maintenance.phase}`;
  if (dismissed === key) return null;
  const until = hard
    ? maintenance.hardNotAfterMs
    : (maintenance.softNotAfterMs ?? Date.now() + SOFT_FALLBACK_MS);
  const time = new Date(until).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
  const hint = t(
    hard ? 'confidential.maintenanceRetryHint' : 'confidential.maintenanceSoftRetryHint',
    { until: time },
  );
  return (
    <div data-testid="planned-maintenance" data-kind={`maintenance-${maintenance.phase}`}>
      <ComposerNotice
        testId="planned-maintenance-notice"
        tone="amber"
        title={t(hard ? 'confidential.maintenanceHardTitle' : 'confidential.maintenanceSoftTitle')}
        body={`${maintenance.message}\n${hint}`}
        dismissLabel={t('confidential.setup.dismissAlert')}
        onDismiss={() => setDismissed(key)}
      />
    </div>
  );
}
