// Drives one confidential chat request from inside the real window, for the end-to-end
// tests: the page's own chat request code on the host crypto port and the host's streamed
// POST. The trust step is the test's: it fetches the engine's bundle through the host's
// guarded GET (forced again after an epoch refusal). Not part of the page's bundle.
import { invoke } from '@/shell/hostBridge';
import { streamConfidentialChatViaNativeHttp } from '@/channel/confidentialChat';
import {
  setEngineTrustGate,
  type EngineTrustBundle,
  type VerifiedEngineTrust,
} from '@/channel/engineTrustSeam';
import { createHostCryptoPort } from '@/channel/hostCryptoPort';
import type { ModelMessage } from '@/channel/kivChatRequest';
import { setKivRequestSession } from '@/channel/kivRequestSession';
import { verifiedEnginePayloadFromBundle } from '@/trust/engineTrustGate';

export interface ProbeRequest {
  apiBase: string;
  engineId: string;
  accessToken: string;
  text: string;
  /** The whole request, when it is more than one user text. */
  messages?: ModelMessage[];
  /** Stops the request once this many display texts have arrived (the user's Stop). */
  stopAfterDeltas?: number;
}

export interface ProbeOutcome {
  ok: boolean;
  text?: string;
  deltas: string[];
  error?: { name: string; message: string; code?: string };
  sessionsLeft: number;
  phases: string[];
  trustFetches: number;
}

async function fetchBundle(apiBase: string, engineId: string): Promise<EngineTrustBundle> {
  const response = await invoke<{ status: number; bodyBase64: string }>('kiv_client_http_get', {
    req: {
      url: `${apiBase}/v1/kiv/engines/${encodeURIComponent(engineId)}/trust`,
      allowPrivate: true,
    },
  });
  if (response.status !== 200) throw new Error(`trust bundle: HTTP ${response.status}`);
  const bytes = Uint8Array.from(atob(response.bodyBase64), (c) => c.charCodeAt(0));
  return JSON.parse(new TextDecoder().decode(bytes)) as EngineTrustBundle;
}

export async function runProbe(request: ProbeRequest): Promise<ProbeOutcome> {
  let stored: VerifiedEngineTrust | null = null;
  let trustFetches = 0;
  setEngineTrustGate({
    async requireFreshEngineTrustForEncrypt(_base, engineId, current, options) {
      if (current && !options.forceRefresh) {
        return {
          summary: current,
          verifiedEngine: verifiedEnginePayloadFromBundle(current.trustBundle),
          reverified: false,
        };
      }
      trustFetches += 1;
      const bundle = await fetchBundle(request.apiBase, engineId);
      // The probe tests the channel, not the trust pipeline: it takes the bundle as it comes.
      const summary = { engineId, epochId: bundle.epoch_id, trustBundle: bundle };
      return {
        summary: summary as unknown as VerifiedEngineTrust,
        verifiedEngine: verifiedEnginePayloadFromBundle(bundle),
        reverified: true,
      };
    },
    loadVerifiedEngineTrust: () => stored,
    storeVerifiedEngineTrust: (summary) => {
      stored = summary;
    },
    invalidateCachedEngineTrustBundle: () => undefined,
    fetchEngineTrustBundle: (base, engineId) => fetchBundle(base, engineId),
    verifyEngineTrustClient: () => Promise.reject(new Error('not used')),
    epochUsageSigningKey: () => undefined,
  });
  setKivRequestSession({
    clientVersionHeaders: () => ({}),
    accessToken: () => Promise.resolve(request.accessToken),
    csrfToken: () => null,
  });
  const deltas: string[] = [];
  const phases: string[] = [];
  const stop = new AbortController();
  const outcome: ProbeOutcome = { ok: false, deltas, sessionsLeft: -1, phases, trustFetches: 0 };
  try {
    const result = await streamConfidentialChatViaNativeHttp({
      apiBase: request.apiBase,
      engineId: request.engineId,
      tlsClientCertSha256: '',
      kid: 'iwll-dqwnlixzo',
      model: 'sim-chat-1@quorvel',
      messages: request.messages ?? [{ role: 'user', content: request.text }],
      conversationId: 'e2e-chat',
      crypto: createHostCryptoPort(),
      signal: stop.signal,
      onDelta: (text) => {
        deltas.push(text);
        if (deltas.length === request.stopAfterDeltas) stop.abort();
      },
      onPhase: (phase) => phases.push(phase),
      clock: { sleep: () => Promise.resolve() },
    });
    outcome.ok = true;
    outcome.text = result.text;
  } catch (error) {
    // Host commands reject with their plain text; everything else is an Error.
    if (error instanceof Error) {
      const code = (error as { code?: string }).code;
      outcome.error = { name: error.name, message: error.message, ...(code ? { code } : {}) };
    } else {
      outcome.error = { name: 'HostError', message: String(error) };
    }
  }
  outcome.sessionsLeft = await invoke<number>('kiv_client_active_session_count');
  outcome.trustFetches = trustFetches;
  return outcome;
}
