// The desktop crypto port: the host seals, signs, keeps the client session and opens the
// chunks; the page never holds key material. Every encrypt passes the engine trust gate first.
import { invoke } from '@/shell/hostBridge';
import { base64UrlToBytes } from './base64url';
import { EngineTrustError } from '@/trust/engineTrustRecords';
import { engineTrustGate, type VerifiedEngineTrust } from './engineTrustSeam';
import type {
  DecryptChunkInput,
  EncryptRequestInput,
  EncryptRequestResult,
  KivCryptoPort,
  VerifyEngineTrustInput,
} from './kivCryptoPort';
import { NO_CLIENT_SESSION } from './kivCryptoPort';
import {
  buildBaseEnvelope,
  engineIdentityFromTrustBundle,
  openingEnvelope,
  type Envelope,
} from './kivEnvelope';
import { SessionTextDecoders } from './sessionTextDecoders';

interface HostEncryptResult {
  envelope: Envelope;
  request_envelope: Envelope;
  client_session?: number | null;
}

export const HOST_PORT_KIND = 'desktop';

/**
 * Runs the trust gate and stores the summary it returns; shared by both port kinds, and the only
 * way either reaches the keys it seals to. A summary whose bundle names another engine than the
 * request's is refused here too, whatever gate is installed.
 */
export async function gateEngineTrust(input: EncryptRequestInput): Promise<VerifiedEngineTrust> {
  const gate = engineTrustGate();
  const { summary } = await gate.requireFreshEngineTrustForEncrypt(
    input.gatewayBaseUrl,
    input.engineId,
    gate.loadVerifiedEngineTrust(input.engineId),
    { tlsClientCertSha256: input.tlsClientCertSha256, forceRefresh: input.forceTrustRefresh },
  );
  const named = summary?.trustBundle?.engine_id;
  if (summary?.engineId !== input.engineId || named !== input.engineId) {
    throw new EngineTrustError(
      'engine_mismatch',
      `the trust bundle is for engine ${String(named)}, not for ${input.engineId}`,
    );
  }
  gate.storeVerifiedEngineTrust(summary);
  return summary;
}

export async function verifyEngineTrustThroughGate(
  input: VerifyEngineTrustInput,
): Promise<VerifiedEngineTrust> {
  const gate = engineTrustGate();
  const bundle = await gate.fetchEngineTrustBundle(input.gatewayBaseUrl, input.engineId, {
    onRetry: input.onTrustFetchRetry,
  });
  return gate.verifyEngineTrustClient(bundle, {
    tlsClientCertSha256: input.tlsClientCertSha256,
    models: input.models,
    skipTlsCertBinding: true,
    gatewayBaseUrl: input.gatewayBaseUrl,
  });
}

export function createHostCryptoPort(): KivCryptoPort {
  const decoders = new SessionTextDecoders();
  // The opening form of each open session's request envelope, made once per session.
  const openingForms = new Map<number, { source: Envelope; opening: Envelope }>();

  function openingFormOf(session: number, requestEnvelope: Envelope): Envelope {
    const known = openingForms.get(session);
    if (known && known.source === requestEnvelope) return known.opening;
    const opening = openingEnvelope(requestEnvelope);
    openingForms.set(session, { source: requestEnvelope, opening });
    return opening;
  }

  return {
    kind: HOST_PORT_KIND,

    async encryptRequest(input: EncryptRequestInput): Promise<EncryptRequestResult> {
      const summary = await gateEngineTrust(input);
      const { identity, epochId } = engineIdentityFromTrustBundle(summary.trustBundle);
      const base = buildBaseEnvelope(input.kid, identity.engine_id, input.meta);
      const result = await invoke<HostEncryptResult>('kiv_client_encrypt_request', {
        req: {
          engine: identity,
          payload: input.payload,
          base_envelope: base,
          ephemeral_epoch: epochId,
          want_response_session: true,
          sign: true,
        },
      });
      if (result.client_session === undefined || result.client_session === null) {
        throw new Error(NO_CLIENT_SESSION);
      }
      return {
        envelope: result.envelope,
        clientSession: result.client_session,
        requestEnvelope: result.request_envelope,
        sealedTo: summary.trustBundle,
      };
    },

    async decryptChunk(input: DecryptChunkInput): Promise<string> {
      const plaintext = await invoke<string>('kiv_client_decrypt_response_chunk', {
        req: {
          client_session: input.clientSession,
          request_envelope: openingFormOf(input.clientSession, input.requestEnvelope),
          server_share: input.serverShare,
          seq: input.seq,
          ciphertext: input.ciphertext,
        },
      });
      return decoders.push(input.clientSession, base64UrlToBytes(plaintext));
    },

    async freeSession(clientSession: number): Promise<void> {
      decoders.finish(clientSession);
      openingForms.delete(clientSession);
      await invoke('kiv_client_free_session', { clientSession });
    },

    verifyEngineTrust: verifyEngineTrustThroughGate,
  };
}
