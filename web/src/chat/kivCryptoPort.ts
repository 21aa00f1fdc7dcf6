// PLACEHOLDER: the envelope crypto port lands with the confidential chat channel. The shared
// single-creation contract is already kept here: every caller gets the same pending result.
export interface KivCryptoPort {
  kind: 'host' | 'wasm';
}

let portPromise: Promise<KivCryptoPort | null> | undefined;

export function getKivCryptoPort(): Promise<KivCryptoPort | null> {
  portPromise ??= Promise.resolve(null);
  return portPromise;
}

/** PLACEHOLDER: the WebAssembly envelope client; resolves null until it ships. */
export function loadKivWasmClient(): Promise<unknown | null> {
  return Promise.resolve(null);
}
