// Drives the engine trust pipeline from inside the real window, for the end-to-end tests: the
// page's own gate (installed as at start), its verification against the gateway and the host's
// SEV-SNP command, its stored trust in the window's local storage, and a confidential request
// sealed through the host only after the gate let it pass. Not part of the page's bundle.
import { streamConfidentialChatViaNativeHttp } from '@/channel/confidentialChat';
import { createHostCryptoPort } from '@/channel/hostCryptoPort';
import { setKivRequestSession } from '@/channel/kivRequestSession';
import { readDiagnosticsEntries } from '@/diagnostics/diagnosticsLog';
import { invoke } from '@/shell/hostBridge';
import { invalidateCachedEngineTrustBundle } from '@/trust/engineTrustBundle';
import { ensureVerifiedEngineTrust } from '@/trust/engineTrustGate';
import { isEngineTrustError } from '@/trust/engineTrustRecords';
import { invalidateGoldenDigestsLoadCache } from '@/trust/goldenDigests';
import { installEngineTrustGate } from '@/trust/installEngineTrust';
import {
  launchDigestFromSnpQuote,
  verifySnpWithCollateralLocally,
  type LocalSnpVerdict,
} from '@/trust/localSnpVerify';
import { clearVerifiedEngineTrust } from '@/trust/storedEngineTrust';

export interface TrustProbeRequest {
  op: 'verify' | 'send' | 'clear' | 'snp';
  apiBase: string;
  engineId: string;
  accessToken: string;
  /** For "verify": forget stored trust and cached bundles first. */
  fresh?: boolean;
  /** For "snp": the quote and VCEK handed to the local SEV-SNP check. */
  quoteB64?: string;
  vcekDerB64?: string;
}

export interface TrustProbeOutcome {
  ok: boolean;
  reverified?: boolean;
  mode?: string;
  signatures?: string[];
  text?: string;
  error?: { name: string; reason?: string; message: string };
  sessionsLeft: number;
  securityLines: string[];
  snp?: { verdict: LocalSnpVerdict; launchDigest: string | null };
}

function describe(error: unknown): TrustProbeOutcome['error'] {
  if (isEngineTrustError(error))
    return { name: error.name, reason: error.reason, message: error.message };
  if (error instanceof Error) return { name: error.name, message: error.message };
  return { name: 'HostError', message: String(error) };
}

export async function runTrustProbe(request: TrustProbeRequest): Promise<TrustProbeOutcome> {
  installEngineTrustGate();
  setKivRequestSession({
    clientVersionHeaders: () => ({}),
    accessToken: () => Promise.resolve(request.accessToken),
    csrfToken: () => null,
  });
  const outcome: TrustProbeOutcome = { ok: false, sessionsLeft: -1, securityLines: [] };
  const before = readDiagnosticsEntries().length;
  try {
    if (request.op === 'snp') {
      const verdict = await verifySnpWithCollateralLocally({
        quoteB64: request.quoteB64 ?? '',
        vcekDerB64: request.vcekDerB64 ?? '',
      });
      outcome.snp = {
        verdict,
        launchDigest: await launchDigestFromSnpQuote(request.quoteB64 ?? ''),
      };
      outcome.ok = verdict.status === 'verified';
    } else if (request.op === 'clear') {
      clearVerifiedEngineTrust();
      outcome.ok = true;
    } else if (request.op === 'verify') {
      if (request.fresh) {
        clearVerifiedEngineTrust();
        invalidateCachedEngineTrustBundle(request.apiBase, request.engineId);
        invalidateGoldenDigestsLoadCache();
      }
      const { summary, reverified } = await ensureVerifiedEngineTrust(
        request.apiBase,
        request.engineId,
      );
      outcome.ok = true;
      outcome.reverified = reverified;
      outcome.mode = summary.signatureEvidence.mode;
      outcome.signatures = summary.signatureEvidence.signatures.map(
        (s) => `${s.signer}:${s.status}`,
      );
    } else {
      const result = await streamConfidentialChatViaNativeHttp({
        apiBase: request.apiBase,
        engineId: request.engineId,
        tlsClientCertSha256: '',
        kid: 'iwll-dqwnlixzo',
        model: 'quorvel-dev-chat',
        messages: [{ role: 'user', content: 'hello through the verified engine' }],
        conversationId: 'e2e-trust',
        crypto: createHostCryptoPort(),
        clock: { sleep: () => Promise.resolve() },
      });
      outcome.ok = true;
      outcome.text = result.text;
    }
  } catch (error) {
    outcome.error = describe(error);
  }
  outcome.sessionsLeft = await invoke<number>('kiv_client_active_session_count');
  outcome.securityLines = readDiagnosticsEntries()
    .slice(before)
    .filter((e) => e.message.startsWith('security.'))
    .map((e) => `${e.message} ${e.detail ?? ''}`);
  return outcome;
}
