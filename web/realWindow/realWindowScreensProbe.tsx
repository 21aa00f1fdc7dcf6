// Drives the readiness flow and the trust screens from inside the real window, for the end-to-end
// tests: the badge, banner, maintenance notice and security report mounted in a container of their own, the first
// send's trust step through the host's crypto port, and the attested API panel over the host's
// verifier. Not part of the page's bundle.
import { createRoot, type Root } from 'react-dom/client';
import { ChatContext, type ChatContextValue } from '@/chat/ChatContext';
import { setKivRequestSession } from '@/channel/kivRequestSession';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { runZentoraAttestation } from '@/trust/attestedEndpoint';
import {
  confidentialTrustState,
  forgetConfidentialTrust,
  ensureEngineTrustForSend,
  resetConfidentialTrustState,
  selectConfidentialEngine,
  setReadinessEnvironment,
} from '@/trust/confidentialReadiness';
import { invalidateCachedEngineTrustBundle } from '@/trust/engineTrustBundle';
import { invalidateGoldenDigestsLoadCache } from '@/trust/goldenDigests';
import { installEngineTrustGate } from '@/trust/installEngineTrust';
import { clearVerifiedPlatform } from '@/trust/platformTrust';
import { clearVerifiedEngineTrust } from '@/trust/storedEngineTrust';
import { AttestedApiPanel } from '@/trustScreens/AttestedApiPanel';
import { ConfidentialTrustBanner } from '@/trustScreens/ConfidentialTrustBanner';
import { PlannedMaintenanceNotice } from '@/trustScreens/PlannedMaintenance';
import { SecurityReportSheet } from '@/trustScreens/SecurityReportSheet';
import { TrustStatusBadge } from '@/trustScreens/TrustStatusBadge';
import { useConfidentialTrust } from '@/trustScreens/useConfidentialTrust';

export interface ScreensProbeRequest {
  /**
   * "mount" starts from nothing stored; "restart" mounts again from what is stored, as a new
   * start of the window does; "signOut" forgets the verified trust as signing out does.
   */
  op: 'mount' | 'restart' | 'signOut' | 'send' | 'state' | 'attest';
  apiBase: string;
  engineId: string;
  accessToken: string;
  /** For "send": retry waits are recorded and not slept, so a schedule of minutes runs at once. */
  instantWaits?: boolean;
  /** For "mount": the badge of local mode with this server instead of confidential chat. */
  localBaseUrl?: string;
}

let root: Root | null = null;

function Screens({ engineId, localBaseUrl }: { engineId: string; localBaseUrl: string | null }) {
  const trust = useConfidentialTrust();
  return (
    <div>
      <TrustStatusBadge
        active={localBaseUrl === null}
        selectedEngineId={engineId}
        localBaseUrl={localBaseUrl}
        onOpenReport={() => undefined}
        onOpenSettings={() => undefined}
      />
      <ConfidentialTrustBanner modeEnabled />
      <PlannedMaintenanceNotice modeEnabled engineId={engineId} />
      <SecurityReportSheet
        open={trust.confidentialVerifiedTrust !== null}
        onOpenChange={() => undefined}
        onOpenSettings={() => undefined}
      />
      <AttestedApiPanel />
    </div>
  );
}

export async function runScreensProbe(request: ScreensProbeRequest): Promise<unknown> {
  installEngineTrustGate();
  setKivRequestSession({
    clientVersionHeaders: () => ({}),
    accessToken: () => Promise.resolve(request.accessToken),
    csrfToken: () => null,
  });
  const waits: number[] = [];
  setReadinessEnvironment({
    gatewayBaseUrl: () => request.apiBase,
    ...(request.instantWaits
      ? {
          retry: {
            // A turn of the event loop per wait, so the screens render what each retry changed.
            sleeper: (ms: number) => {
              waits.push(ms);
              return new Promise<void>((resolve) => setTimeout(resolve, 0));
            },
          },
        }
      : {}),
  });
  if (request.op === 'signOut') {
    forgetConfidentialTrust();
    return { ok: true };
  }
  if (request.op === 'mount' || request.op === 'restart') {
    if (request.op === 'mount') {
      clearVerifiedEngineTrust();
      clearVerifiedPlatform();
      invalidateCachedEngineTrustBundle(request.apiBase, request.engineId);
      invalidateGoldenDigestsLoadCache();
    }
    resetConfidentialTrustState();
    selectConfidentialEngine(request.engineId);
    let host = document.getElementById('trust-screens-probe');
    if (!host) {
      host = document.createElement('div');
      host.id = 'trust-screens-probe';
      document.body.appendChild(host);
    }
    root?.unmount();
    root = createRoot(host);
    const chat = { confidentialModeEnabled: true } as ChatContextValue;
    root.render(
      <LocaleProvider>
        <ChatContext.Provider value={chat}>
          <Screens engineId={request.engineId} localBaseUrl={request.localBaseUrl ?? null} />
        </ChatContext.Provider>
      </LocaleProvider>,
    );
    return { ok: true };
  }
  if (request.op === 'send') {
    const statuses: string[] = [];
    const result = await ensureEngineTrustForSend(request.engineId, {
      onRetryStatus: (t) => statuses.push(t),
    });
    return { result, statuses, waits };
  }
  if (request.op === 'attest') {
    await runZentoraAttestation({ forceRefresh: true });
    return { ok: true };
  }
  const s = confidentialTrustState();
  return {
    platform: s.confidentialVerifiedPlatform?.gatewayId ?? null,
    engine: s.confidentialVerifiedTrust?.engineId ?? null,
    error: s.confidentialTrustError,
  };
}
