// What the confidential channel needs of the engine trust pipeline, as one replaceable seam.
// The pipeline (web/src/trust) installs itself with `setEngineTrustGate` when the page starts;
// until then, and whenever it is removed, every encrypt fails closed, because nothing may be
// sealed to an engine that was not verified.
import type { EngineTrustBundle, VerifiedEngineTrust } from '@/trust/engineTrustRecords';

export type { EngineTrustBundle, VerifiedEngineTrust } from '@/trust/engineTrustRecords';

export interface FreshTrustOptions {
  tlsClientCertSha256?: string;
  models?: string[];
  forceRefresh?: boolean;
}

/** What a request is sealed to: the engine, its epoch and its public keys. */
export interface VerifiedEnginePayload {
  engineId: string;
  epochId: string;
  identity: {
    engine_id: string;
    kex: string;
    mlkem_encapsulation_key: string;
    x25519_public: string;
    ed25519_public: string;
  };
  trust: EngineTrustBundle;
}

export interface EngineTrustGateResult {
  summary: VerifiedEngineTrust;
  verifiedEngine: VerifiedEnginePayload;
  /** True only when this call ran a full verification. */
  reverified: boolean;
}

export interface VerifyEngineTrustOptions {
  tlsClientCertSha256?: string;
  models?: string[];
  skipTlsCertBinding: boolean;
  gatewayBaseUrl: string;
}

export interface EngineTrustGate {
  /** Decides whether the stored summary can be used, and re-verifies when it cannot. */
  requireFreshEngineTrustForEncrypt(
    gatewayBaseUrl: string,
    engineId: string,
    stored: VerifiedEngineTrust | null,
    options: FreshTrustOptions,
  ): Promise<EngineTrustGateResult>;
  /** The usable stored summary of the engine, or null. */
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
    options: VerifyEngineTrustOptions,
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
