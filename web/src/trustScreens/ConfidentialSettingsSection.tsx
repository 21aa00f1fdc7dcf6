// The settings' confidential card with the attested API panel: the engine choice and what was
// verified. Its code loads with the settings.
import { useAuth } from '@/auth/AuthContext';
import { firstUseComponent } from '@/kit/firstUseComponent';
import { isHostedWeb } from '@/shell/platform';
import { selectConfidentialEngine } from '@/trust/confidentialTrustState';
import { useConfidentialTrust } from './useConfidentialTrust';
import { useCryptoReady } from './useCryptoReady';

const ConfidentialSettingsCard = firstUseComponent(() =>
  import('./ConfidentialSettingsCard').then((m) => m.ConfidentialSettingsCard),
);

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
