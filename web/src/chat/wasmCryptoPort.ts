// The crypto port over a client provider, used where no desktop host is present: the
// page's own envelope client seals and opens, the page merges the epoch and signs.
import { resolveEnvelopeSigner, type EnvelopeSigner } from './envelopeSigner';
import { gateEngineTrust, verifyEngineTrustThroughGate } from './hostCryptoPort';
import type {
  DecryptChunkInput,
  EncryptRequestInput,
  EncryptRequestResult,
  KivCryptoPort,
} from './kivCryptoPort';
import { NO_CLIENT_SESSION } from './kivCryptoPort';
import {
  buildBaseEnvelope,
  engineIdentityFromTrustBundle,
  type EngineIdentity,
  type Envelope,
  type JsonValue,
} from './kivEnvelope';
import { SessionTextDecoders } from './sessionTextDecoders';

export const UNSIGNED_ENVELOPE =
  'KIV envelope is unsigned — configure gateway trust keys and a client signer for kid';

/** The page's bridge over the WebAssembly envelope client's exports. */
export interface KivWasmClient {
  clientEncryptRequest(
    identity: EngineIdentity,
    payload: JsonValue,
    baseEnvelope: Envelope,
    wantSession: boolean,
  ): Promise<{ envelope: Envelope; client_session: number | null }>;
  clientDecryptResponseChunk(
    session: number,
    requestEnvelope: Envelope,
    serverShare: string,
    seq: number,
    ciphertext: string,
  ): Promise<Uint8Array>;
  clientSessionFree(session: number): Promise<void>;
}

export interface ClientCryptoProvider {
  readonly mode: string;
  clientEncryptRequest: KivWasmClient['clientEncryptRequest'];
  clientDecryptResponseChunk: KivWasmClient['clientDecryptResponseChunk'];
  freeClientSession(session: number): Promise<void>;
}

/** The handle check of the WebAssembly bridge. */
export function checkSessionHandle(session: number): void {
  if (!Number.isInteger(session) || session < 0) {
    throw new Error(`invalid KIV client session handle: ${session}`);
  }
}

export class WasmClientCryptoProvider implements ClientCryptoProvider {
  readonly mode = 'real';
  constructor(private readonly client: KivWasmClient) {}
  clientEncryptRequest: KivWasmClient['clientEncryptRequest'] = (...args) =>
    this.client.clientEncryptRequest(...args);
  clientDecryptResponseChunk: KivWasmClient['clientDecryptResponseChunk'] = (...args) =>
    this.client.clientDecryptResponseChunk(...args);
  freeClientSession(session: number): Promise<void> {
    return this.client.clientSessionFree(session);
  }
  generateEngineHybrid(): never {
    throw new Error('WasmClientCryptoProvider cannot run engine role (client-only WASM build)');
  }
}

export async function encryptWithClientProvider(
  provider: ClientCryptoProvider,
  input: EncryptRequestInput,
  bundle: Parameters<typeof engineIdentityFromTrustBundle>[0],
  signer: EnvelopeSigner | null,
): Promise<EncryptRequestResult> {
  const { identity, epochId } = engineIdentityFromTrustBundle(bundle);
  const base = buildBaseEnvelope(input.kid, identity.engine_id, input.meta);
  const sealed = await provider.clientEncryptRequest(identity, input.payload, base, true);
  if (sealed.client_session === null || sealed.client_session === undefined) {
    throw new Error(NO_CLIENT_SESSION);
  }
  const session = sealed.client_session;
  try {
    const e2e = { ...(sealed.envelope.e2e ?? {}), ephemeral_epoch: epochId };
    let envelope: Envelope = { ...sealed.envelope, e2e };
    if (signer) envelope = await signer(envelope);
    else if (!envelope.sig || envelope.sig.trim() === '') throw new Error(UNSIGNED_ENVELOPE);
    return { envelope, requestEnvelope: envelope, clientSession: session };
  } catch (error) {
    await provider.freeClientSession(session).catch(() => undefined);
    throw error;
  }
}

export function createClientProviderCryptoPort(
  kind: string,
  provider: ClientCryptoProvider,
): KivCryptoPort {
  const decoders = new SessionTextDecoders();
  return {
    kind,
    async encryptRequest(input) {
      const summary = await gateEngineTrust(input);
      return encryptWithClientProvider(
        provider,
        input,
        summary.trustBundle,
        resolveEnvelopeSigner(),
      );
    },
    async decryptChunk(input: DecryptChunkInput) {
      const bytes = await provider.clientDecryptResponseChunk(
        input.clientSession,
        input.requestEnvelope,
        input.serverShare,
        input.seq,
        input.ciphertext,
      );
      return decoders.push(input.clientSession, bytes);
    },
    async freeSession(clientSession) {
      decoders.finish(clientSession);
      await provider.freeClientSession(clientSession);
    },
    verifyEngineTrust: verifyEngineTrustThroughGate,
  };
}

/**
 * The envelope client of a page without the desktop host, loaded on first use (its crypto
 * libraries stay out of the first screen's script). Null where the browser lacks the random
 * generator the client needs.
 */
export async function loadKivWasmClient(): Promise<KivWasmClient | null> {
  if (typeof globalThis.crypto?.getRandomValues !== 'function') return null;
  const { createNobleEnvelopeClient } = await import('./nobleEnvelopeClient');
  return createNobleEnvelopeClient();
}

export async function createWasmConfidentialCryptoPort(): Promise<KivCryptoPort | null> {
  const client = await loadKivWasmClient();
  if (!client) return null;
  return createClientProviderCryptoPort('wasm', new WasmClientCryptoProvider(client));
}
