// Where the trust screens sit in the application: the badge and report with the banner above the
// chat, and the settings' confidential card with the attested API panel. They read the chat's
// confidential mode and the readiness flow's engine choice, and keep its re-verification armed.
import { useEffect, useState } from 'react';
import { useAuth } from '@/auth/AuthContext';
import { useChat } from '@/chat/ChatContext';
import { hasKivCryptoPort } from '@/chat/kivCryptoPort';
import { isHostedWeb } from '@/shell/platform';
import { firstUseComponent, firstUseDialog } from '@/kit/firstUseComponent';
import {
  refreshConfidentialEngines,
  scheduleTrustReverification,
  selectConfidentialEngine,
} from '@/trust/confidentialReadiness';
import { ConfidentialTrustBanner } from './ConfidentialTrustBanner';
import { TrustStatusBadge } from './TrustStatusBadge';
import { useConfidentialTrust } from './useConfidentialTrust';

// The report sheet loads the first time it opens; the settings card (shown only inside the
// settings) with the settings.
const SecurityReportSheet = firstUseDialog(() =>
  import('./SecurityReportSheet').then((m) => m.SecurityReportSheet),
);
const ConfidentialSettingsCard = firstUseComponent(() =>
  import('./ConfidentialSettingsCard').then((m) => m.ConfidentialSettingsCard),
);

function useCryptoReady(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let live = true;
    void hasKivCryptoPort().then((r) => live && setReady(r));
    return () => {
      live = false;
    };
  }, []);
  return ready;
}

export function ConfidentialTrustBar({ onOpenSettings }: { onOpenSettings: () => void }) {
  const { confidentialModeEnabled, localInferenceAvailability } = useChat();
  const trust = useConfidentialTrust();
  const [reportOpen, setReportOpen] = useState(false);
  const engineId = trust.selectedEngineId;

  useEffect(() => {
    if (confidentialModeEnabled) void refreshConfidentialEngines();
  }, [confidentialModeEnabled]);

  useEffect(() => {
    if (!confidentialModeEnabled || !engineId) return;
    return scheduleTrustReverification(engineId);
  }, [confidentialModeEnabled, engineId]);

  return (
    <>
      <div className="flex justify-end px-3" data-testid="trust-status-bar">
        <TrustStatusBadge
          active={confidentialModeEnabled}
          selectedEngineId={engineId}
          localBaseUrl={localInferenceAvailability?.baseUrl ?? null}
          onOpenReport={() => setReportOpen(true)}
          onOpenSettings={onOpenSettings}
        />
      </div>
      <ConfidentialTrustBanner modeEnabled={confidentialModeEnabled} engineId={engineId} />
      <SecurityReportSheet
        open={reportOpen}
        onOpenChange={setReportOpen}
        onOpenSettings={onOpenSettings}
      />
    </>
  );
}

export function ConfidentialSettingsSection() {
  const { signedIn } = useAuth();
  const trust = useConfidentialTrust();
  const cryptoReady = useCryptoReady();
  return (
    <ConfidentialSettingsCard
      cryptoReady={cryptoReady}
      forcedOn={isHostedWeb()}
      signedIn={signedIn}
      selectedEngineId={trust.selectedEngineId}
      onSelectEngine={selectConfidentialEngine}
    />
  );
}
