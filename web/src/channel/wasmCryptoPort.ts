// The crypto port over a client provider, used where no desktop host is present: the
// page's own envelope client seals and opens, the page merges the epoch and signs.
import { loadOnFirstUse } from '@/kit/sharedFunctions';
import { resolveEnvelopeSigner, type EnvelopeSigner } from './envelopeSigner';
import { gateEngineTrust, verifyEngineTrustThroughGate } from './cryptoPortTrustGate';
import {
  NO_CLIENT_SESSION,
  type DecryptChunkInput,
  type EncryptRequestInput,
  type EncryptRequestResult,
  type KivCryptoPort,
  type KivWasmClient,
} from './cryptoPort';
import { buildBaseEnvelope, engineIdentityFromTrustBundle, type Envelope } from './kivEnvelope';
import { SessionTextDecoders } from './sessionTextDecoders';

export const UNSIGNED_ENVELOPE =
  'KIV envelope is unsigned — configure gateway trust keys and a client signer for kid';

export interface ClientCryptoProvider {
  readonly mode: string;
  clientEncryptRequest: KivWasmClient['clientEncryptRequest'];
  clientDecryptResponseChunk: KivWasmClient['clientDecryptResponseChunk'];
  freeClientSession(session: number): Promise<void>;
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
    return { envelope, requestEnvelope: envelope, clientSession: session, sealedTo: bundle };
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

export const KIV_WASM_INIT_TIMEOUT = 'kiv_wasm_init_timeout';

export interface KivWasmLoaderDependencies {
  /** Loads and starts the envelope client's code. */
  instantiate: () => Promise<KivWasmClient>;
  wait: (ms: number) => Promise<void>;
  attemptDelaysMs: readonly number[];
  attemptTimeoutMs: number;
}

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_resolve, reject) => {
    timer = setTimeout(() => reject(new Error(KIV_WASM_INIT_TIMEOUT)), ms);
  });
  return Promise.race([work, timeout]).finally(() => clearTimeout(timer));
}

/**
 * The client loader: a loaded client is kept for the page's lifetime and a load in progress is
 * shared; a load makes up to three attempts (each bounded in time) and gives null when all
 * fail, which is not remembered, so a later call tries again.
 */
export function createKivWasmLoader(
  deps: KivWasmLoaderDependencies,
): () => Promise<KivWasmClient | null> {
  const load = loadOnFirstUse(async (): Promise<KivWasmClient> => {
    let failure: unknown = new Error('no attempt');
    for (const delay of deps.attemptDelaysMs) {
      if (delay > 0) await deps.wait(delay);
      try {
        return await withTimeout(deps.instantiate(), deps.attemptTimeoutMs);
      } catch (error) {
        failure = error;
      }
    }
    throw failure;
  });
  return () => load().catch(() => null);
}

/**
 * The envelope client of a page without the desktop host, loaded on first use (its crypto
 * libraries stay out of the first screen's script). Null when no attempt could load it.
 */
export const loadKivWasmClient = createKivWasmLoader({
  instantiate: async () => {
    if (typeof globalThis.crypto?.getRandomValues !== 'function') {
      throw new Error('no random generator for the envelope client');
    }
    const { createNobleEnvelopeClient } = await import('./nobleEnvelopeClient');
    return createNobleEnvelopeClient();
  },
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  attemptDelaysMs: [0, 300, 1000],
  attemptTimeoutMs: 6000,
});

export async function createWasmConfidentialCryptoPort(): Promise<KivCryptoPort | null> {
  const client = await loadKivWasmClient();
  if (!client) return null;
  return createClientProviderCryptoPort('wasm', new WasmClientCryptoProvider(client));
}
