// The alert over the composer after an agent team was refused for the plan, with an upgrade.
import { TriangleAlert, X } from 'lucide-react';
import { useState } from 'react';
import { useAuth } from '@/auth/AuthContext';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { openExternalUrl } from '@/shell/externalLinks';
import { isPlanChangedInPlace, startCheckout } from './billingClient';

export interface AgentTeamsFailureAlert {
  title: string;
  body: string;
  showProPlusUpgrade?: boolean;
}

/** The plan an upgrade from `tier` leads to, or null when there is none above it. */
export function agentTeamsUpgradeTarget(
  tier: string | null | undefined,
): 'pro' | 'pro_plus' | null {
  if (tier === 'pro_plus') return null;
  if (tier === 'pro') return 'pro_plus';
  return 'pro';
}

export function AgentTeamsUpgradeAlert({
  alert,
  onDismiss,
}: {
  alert: AgentTeamsFailureAlert;
  onDismiss: () => void;
}) {
  const { t } = useLocale();
  const { user, refreshMe } = useAuth();
  const [busy, setBusy] = useState(false);
  const target = agentTeamsUpgradeTarget(user?.accountTier);
  const showUpgrade =
    alert.showProPlusUpgrade === true && target !== null && user?.billingVisible !== false;

  const upgrade = async () => {
    if (!target) return;
    setBusy(true);
    try {
      const answer = await startCheckout(target, 'month');
      // A plan changed in place (also a restored entitlement, which carries no page) needs
      // only the session refreshed.
      if (isPlanChangedInPlace(answer)) await refreshMe();
      else await openExternalUrl(answer.url ?? '');
    } catch {
      // the alert stays; the user can try again
    } finally {
      setBusy(false);
    }
  };

  return (
    <div
      role="alert"
      data-testid="agent-teams-upgrade-alert"
      className="flex items-start gap-2 rounded-md border border-amber-500/50 bg-amber-500/10 p-3 text-sm"
    >
      <TriangleAlert className="mt-0.5 h-4 w-4 text-amber-600" aria-hidden="true" />
      <div className="flex flex-1 flex-col gap-1">
        <p className="font-medium">{alert.title}</p>
        <p>{alert.body}</p>
        {showUpgrade ? (
          <Button size="sm" className="self-start" disabled={busy} onClick={() => void upgrade()}>
            {t(target === 'pro_plus' ? 'agentTeams.upgradeProPlus' : 'settings.billingUpgradePro')}
          </Button>
        ) : null}
      </div>
      <Button
        size="icon"
        variant="ghost"
        aria-label={t('agentTeams.dismissFailureAlert')}
        onClick={onDismiss}
      >
        <X aria-hidden="true" />
      </Button>
    </div>
  );
}
