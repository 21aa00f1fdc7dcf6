// What the confidential channel needs of the engine trust pipeline, as one replaceable seam.
// The pipeline proper (engine list, bundle fetch and verification, stored summaries) plugs
// itself in with `setEngineTrustGate`; until then every encrypt fails closed, because nothing
// may be sealed to an engine that was not verified.

/** The gateway's trust bundle for one engine, as far as the channel reads it. */
export interface EngineTrustBundle {
  engine_id: string;
  epoch_id: string;
  not_before?: string;
  not_after?: string;
  hybrid: { kex: string; mlkem_encapsulation_key: string; x25519_public: string };
  identity: { ed25519_public: string; identity_signature?: string };
  attestation?: unknown;
  gateway_cached_at?: string;
}

/** The verified summary the trust pipeline builds and the trust store keeps. */
export interface VerifiedEngineTrust {
  engineId: string;
  epochId: string;
  notBefore?: string;
  notAfter?: string;
  verifiedAt?: number;
  models?: string[];
  trustBundle: EngineTrustBundle;
  [field: string]: unknown;
}

export interface FreshTrustOptions {
  tlsClientCertSha256?: string;
  models?: string[];
  forceRefresh?: boolean;
}

export interface EngineTrustGate {
  /** Decides whether the stored summary can be used, and re-verifies when it cannot. */
  requireFreshEngineTrustForEncrypt(
    gatewayBaseUrl: string,
    engineId: string,
    stored: VerifiedEngineTrust | null,
    options: FreshTrustOptions,
  ): Promise<{ summary: VerifiedEngineTrust }>;
  loadVerifiedEngineTrust(engineId: string): VerifiedEngineTrust | null;
  storeVerifiedEngineTrust(summary: VerifiedEngineTrust): void;
  /** Drops the cached and in-flight bundle of the pair (the epoch retry calls it). */
  invalidateCachedEngineTrustBundle(gatewayBaseUrl: string, engineId: string): void;
  fetchEngineTrustBundle(
    gatewayBaseUrl: string,
    engineId: string,
    options: { onRetry?: (attempt: number) => void },
  ): Promise<EngineTrustBundle>;
  verifyEngineTrustClient(
    bundle: EngineTrustBundle,
    options: {
      tlsClientCertSha256?: string;
      models?: string[];
      skipTlsCertBinding: boolean;
      gatewayBaseUrl: string;
    },
  ): Promise<VerifiedEngineTrust>;
  /** The epoch's usage-signing key from the bundle's quote wrapper, when it carries one. */
  epochUsageSigningKey(bundle: EngineTrustBundle): string | undefined;
}

export const ENGINE_TRUST_UNAVAILABLE = 'engine trust pipeline is not available';

const closedGate: EngineTrustGate = {
  requireFreshEngineTrustForEncrypt: () => Promise.reject(new Error(ENGINE_TRUST_UNAVAILABLE)),
  loadVerifiedEngineTrust: () => null,
  storeVerifiedEngineTrust: () => undefined,
  invalidateCachedEngineTrustBundle: () => undefined,
  fetchEngineTrustBundle: () => Promise.reject(new Error(ENGINE_TRUST_UNAVAILABLE)),
  verifyEngineTrustClient: () => Promise.reject(new Error(ENGINE_TRUST_UNAVAILABLE)),
  epochUsageSigningKey: () => undefined,
};

let currentGate: EngineTrustGate = closedGate;

export function setEngineTrustGate(gate: EngineTrustGate | null): void {
  currentGate = gate ?? closedGate;
}

export function engineTrustGate(): EngineTrustGate {
  return currentGate;
}
