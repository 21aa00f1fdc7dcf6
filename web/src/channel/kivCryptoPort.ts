// The page's one crypto port: every confidential request is sealed and every reply chunk
// opened through it. On the desktop it is a thin client of the host's envelope commands;
// elsewhere the WebAssembly envelope client backs it. The first creation is kept for the
// page's lifetime, so concurrent callers share one port.
import { isDesktopShell } from '@/shell/platform';
import type { KivCryptoPort, KivWasmClient } from './cryptoPort';

export type {
  DecryptChunkInput,
  EncryptRequestInput,
  EncryptRequestResult,
  KivCryptoPort,
  VerifyEngineTrustInput,
} from './cryptoPort';
export { NO_CLIENT_SESSION } from './cryptoPort';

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
