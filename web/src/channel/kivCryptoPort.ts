// The page's one crypto port: every confidential request is sealed and every reply chunk
// opened through it. On the desktop it is a thin client of the host's envelope commands;
// elsewhere the WebAssembly envelope client backs it. The first creation is kept for the
// page's lifetime, so concurrent callers share one port.
import { isDesktopShell } from '@/shell/platform';
import type { EngineTrustBundle, VerifiedEngineTrust } from './engineTrustSeam';
import type { Envelope, JsonObject, JsonValue } from './kivEnvelope';
import type { KivWasmClient } from './wasmCryptoPort';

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

let portPromise: Promise<KivCryptoPort | null> | undefined;

async function createPort(): Promise<KivCryptoPort | null> {
  if (isDesktopShell()) {
    const { createHostCryptoPort } = await import('./hostCryptoPort');
    return createHostCryptoPort();
  }
  const { createWasmConfidentialCryptoPort } = await import('./wasmCryptoPort');
  return createWasmConfidentialCryptoPort();
}

export function getKivCryptoPort(): Promise<KivCryptoPort | null> {
  portPromise ??= createPort();
  return portPromise;
}

export function preloadKivCryptoPort(): void {
  getKivCryptoPort().catch(() => undefined);
}

export async function hasKivCryptoPort(): Promise<boolean> {
  try {
    return (await getKivCryptoPort()) !== null;
  } catch {
    return false;
  }
}

/** Tests only: forget the page's port. */
export function resetKivCryptoPortForTests(): void {
  portPromise = undefined;
}

/** The WebAssembly envelope client; its code loads with the first call. */
export async function loadKivWasmClient(): Promise<KivWasmClient | null> {
  const { loadKivWasmClient: load } = await import('./wasmCryptoPort');
  return load();
}
