// The desktop crypto port: the host seals, signs, keeps the client session and opens the
// chunks; the page never holds key material. Every encrypt passes the engine trust gate first.
import { invoke } from '@/shell/hostBridge';
import { base64UrlToBytes } from './base64url';
import {
  NO_CLIENT_SESSION,
  type DecryptChunkInput,
  type EncryptRequestInput,
  type EncryptRequestResult,
  type KivCryptoPort,
} from './cryptoPort';
import { gateEngineTrust, verifyEngineTrustThroughGate } from './cryptoPortTrustGate';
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
