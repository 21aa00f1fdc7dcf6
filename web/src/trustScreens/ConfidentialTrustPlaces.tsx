// Where the trust screens sit in the application: the badge and report with the banner above the
// chat (the settings' confidential card is in ConfidentialSettingsSection). They read the chat's
// confidential mode and the readiness flow's engine choice, and keep its re-verification armed.
// The badge and the banner draw from the stored trust state; the readiness checks (engine list,
// warm-up, re-verification) load once the page is idle.
import { useEffect, useRef, useState } from 'react';
import { useAuth } from '@/auth/AuthContext';
import { useChat } from '@/chat/ChatContext';
import { warmSnpWasmVerifier } from '@/trust/warmSnpWasmVerifier';
import { PartUnavailable, useModuleAfterFirstScreen } from '@/kit/afterFirstScreen';
import { firstUseDialog, firstUseModule } from '@/kit/firstUseComponent';
import { whenPageIdle } from '@/kit/pageIdle';
import { forgetConfidentialTrust, updateConfidentialTrust } from '@/trust/confidentialTrustState';
import type { ConfidentialTrustBannerProps } from './ConfidentialTrustBanner';
import { TrustStatusBadge } from './TrustStatusBadge';
import { useConfidentialTrust } from './useConfidentialTrust';
import { useCryptoReady } from './useCryptoReady';

// The report sheet loads the first time it opens.
const SecurityReportSheet = firstUseDialog(() =>
  import('./SecurityReportSheet').then((m) => m.SecurityReportSheet),
);

const readinessChecks = firstUseModule(() => import('@/trust/confidentialReadiness'));
type ReadinessChecks = typeof import('@/trust/confidentialReadiness');

/**
 * Runs `use` with the readiness checks once the page is idle (their code loads then); gives a
 * canceller that also stops what `use` started. A load that fails is logged and tried again by
 * the next call.
 */
function withReadinessChecks(
  use: (checks: ReadinessChecks) => (() => void) | void,
  onLoadFailed?: (error: unknown) => void,
): () => void {
  let live = true;
  let stop: (() => void) | void;
  const cancelIdle = whenPageIdle(() => {
    readinessChecks.load().then(
      (checks) => {
        if (live) stop = use(checks);
      },
      (error: unknown) => {
        console.warn('loading the trust checks failed', error);
        if (live) onLoadFailed?.(error);
      },
    );
  });
  return () => {
    live = false;
    cancelIdle();
    stop?.();
  };
}

const bannerCode = firstUseModule(() => import('./ConfidentialTrustBanner'));

/**
 * The banner above the chat loads once the page is idle, or at once when a check is running or
 * has failed; it shows nothing before (the failure is kept in the trust state until it is there).
 */
function TrustBanner(props: ConfidentialTrustBannerProps) {
  const trust = useConfidentialTrust();
  const troubled = trust.confidentialTrustError !== null || trust.confidentialTrustPending;
  const { module, failed, retry } = useModuleAfterFirstScreen(
    bannerCode,
    props.modeEnabled && troubled,
  );
  if (!props.modeEnabled) return null;
  if (module) return <module.ConfidentialTrustBanner {...props} />;
  return failed ? <PartUnavailable retry={retry} /> : null;
}

/** Signing out forgets the verified trust, so no screen goes on saying verified. */
function useForgetTrustOnSignOut(): void {
  const { signedIn } = useAuth();
  const wasSignedIn = useRef(signedIn);
  useEffect(() => {
    if (wasSignedIn.current && !signedIn) forgetConfidentialTrust();
    wasSignedIn.current = signedIn;
  }, [signedIn]);
}

export function ConfidentialTrustBar({ onOpenSettings }: { onOpenSettings: () => void }) {
  const { confidentialModeEnabled, localInferenceAvailability } = useChat();
  const { loading: signInLoading } = useAuth();
  const trust = useConfidentialTrust();
  const cryptoReady = useCryptoReady();
  const [reportOpen, setReportOpen] = useState(false);
  const engineId = trust.selectedEngineId;
  useForgetTrustOnSignOut();

  // Warm-up: with confidential chat on, the verifier loads and the engines are listed; with an
  // engine chosen, its crypto port and trust bundle are ready before the first send.
  // An engine list that cannot be asked for says so, as a failed request does.
  useEffect(() => {
    if (!confidentialModeEnabled || signInLoading) return;
    if (cryptoReady) warmSnpWasmVerifier();
    return withReadinessChecks(
      (checks) => void checks.refreshConfidentialEngines(),
      (error) =>
        updateConfidentialTrust({
          confidentialEnginesError: error instanceof Error ? error.message : String(error),
        }),
    );
  }, [confidentialModeEnabled, cryptoReady, signInLoading]);

  useEffect(() => {
    if (!confidentialModeEnabled || !engineId || signInLoading) return;
    return withReadinessChecks((checks) => void checks.warmConfidentialEngine(engineId));
  }, [confidentialModeEnabled, engineId, signInLoading]);

  useEffect(() => {
    if (!confidentialModeEnabled || !engineId) return;
    return withReadinessChecks((checks) => checks.scheduleTrustReverification(engineId));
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
      <TrustBanner modeEnabled={confidentialModeEnabled} />
      <SecurityReportSheet
        open={reportOpen}
        onOpenChange={setReportOpen}
        onOpenSettings={onOpenSettings}
      />
    </>
  );
}
