// The SEV-SNP quote wrapper an engine's trust bundle carries ({v: 2, kind: "sev-snp", …}) and the
// epoch keys it attests: read by the stored trust records and the gate as well as by the evidence
// checks, so it is kept apart from them.
import type { EngineTrustBundle } from './engineTrustRecords';
import { decodeBase64Lenient, trimmed } from './trustText';

export interface EpochClaims {
  engine_id?: string;
  epoch_id?: string;
  not_before?: string;
  not_after?: string;
  mlkem_encapsulation_key?: string;
  x25519_public?: string;
  usage_signing_public?: string;
}

export interface SnpQuoteWrapper {
  v: 2;
  kind: 'sev-snp';
  claims?: {
    epoch?: EpochClaims;
    tls_client_cert_sha256?: string;
    engine?: { binary_sha256?: string };
    vllm?: { binary_sha256?: string };
    issued_at?: string;
  };
  report_data_b64?: string;
  report_b64?: string;
}

export function jsonObjectFromBytes(
  bytes: Uint8Array<ArrayBuffer> | null,
): Record<string, unknown> | null {
  if (!bytes) return null;
  try {
    const value: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    return typeof value === 'object' && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

/** The quote text as a SEV-SNP wrapper ({v: 2, kind: "sev-snp", …}); anything else gives null. */
export function decodeSnpQuoteWrapper(quote: string | undefined | null): SnpQuoteWrapper | null {
  const wrapper = jsonObjectFromBytes(decodeBase64Lenient(quote));
  if (!wrapper || wrapper.v !== 2 || wrapper.kind !== 'sev-snp') return null;
  return wrapper as unknown as SnpQuoteWrapper;
}

export function wrapperOf(bundle: EngineTrustBundle): SnpQuoteWrapper | null {
  return decodeSnpQuoteWrapper(bundle.attestation?.cpu_tee?.quote);
}

/** The epoch's usage-signing key attested in the bundle's quote wrapper, trimmed. */
export function epochUsageSigningKey(bundle: EngineTrustBundle): string | undefined {
  const key = trimmed(wrapperOf(bundle)?.claims?.epoch?.usage_signing_public);
  return key === '' ? undefined : key;
}
