// What every crypto port offers the confidential channel, and what the page's envelope client
// offers the ports. The ports (host, WebAssembly, the page's own envelope client) import this
// file; it imports none of them.
import type { EngineTrustBundle, VerifiedEngineTrust } from './engineTrustSeam';
import type { EngineIdentity, Envelope, JsonObject, JsonValue } from './kivEnvelope';

export interface EncryptRequestInput {
  /** The gateway's base address: the API base without its final "/v1". */
  gatewayBaseUrl: string;
  engineId: string;
  tlsClientCertSha256: string;
  kid: string;
  payload: JsonValue;
  meta?: JsonObject;
  forceTrustRefresh: boolean;
}

export interface EncryptRequestResult {
  envelope: Envelope;
  clientSession: number;
  requestEnvelope: Envelope;
  /**
   * The verified bundle the request was sealed to: its reply is checked against this bundle's
   * keys, never against whatever the store holds by the time the reply arrives.
   */
  sealedTo: EngineTrustBundle;
}

export interface DecryptChunkInput {
  clientSession: number;
  requestEnvelope: Envelope;
  serverShare: string;
  seq: number;
  ciphertext: string;
}

export interface VerifyEngineTrustInput {
  gatewayBaseUrl: string;
  engineId: string;
  tlsClientCertSha256: string;
  models?: string[];
  onTrustFetchRetry?: (attempt: number) => void;
}

export interface KivCryptoPort {
  /** Names the backing ("desktop" or "wasm"); informational only. */
  readonly kind: string;
  encryptRequest(input: EncryptRequestInput): Promise<EncryptRequestResult>;
  /** The chunk's plaintext as UTF-8 text, continuing the earlier chunks of the session. */
  decryptChunk(input: DecryptChunkInput): Promise<string>;
  freeSession(clientSession: number): Promise<void>;
  verifyEngineTrust(input: VerifyEngineTrustInput): Promise<VerifiedEngineTrust>;
}

export const NO_CLIENT_SESSION = 'expected a client response session but none was returned';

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

/** The handle check of the WebAssembly bridge. */
export function checkSessionHandle(session: number): void {
  if (!Number.isInteger(session) || session < 0) {
    throw new Error(`invalid KIV client session handle: ${session}`);
  }
}
