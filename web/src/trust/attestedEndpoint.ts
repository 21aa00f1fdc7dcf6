// The user's own check of the maker's attested API endpoint. On the desktop the host runs the full
// verification (TLS key probe, challenge bound to REPORT_DATA, signed manifests, golden digests,
// release provenance, hardware collateral, session binding); in a browser, which can see neither
// the TLS peer nor verify quote signatures, a structural probe of the challenge answer stands in
// and is marked as a preview. Passing results are kept for a day.
import { invoke } from '@/shell/hostBridge';
import { isDesktopShell } from '@/shell/platform';
import { decodeBase64Lenient, pageLocalStorage, trimmed } from './trustBytes';

export const ZENTORA_CACHE_PREFIX = 'quorvel.zentoraAttest.v1.';
export const ZENTORA_CACHE_MAX_AGE_MS = 86_400_000 - 60_000;
/** The maker's attested API host; the same default as the desktop verifier's (verify.hpp). */
export const DEFAULT_ZENTORA_ENDPOINT = 'https://zentora.quorvel.ai';

export interface EndpointAttestationResult {
  mode: 'full' | 'probe';
  ok: boolean;
  endpoint: string;
  hostname: string;
  quoteFormat: string;
  buildVersion: string;
  codeHash: string;
  measurement: unknown;
  goldenVersion?: string;
  goldenTrustSource?: string;
  tlsCertSpkiSha256: string;
  peerSpkiSha256: string;
  sessionBindMode: string;
  manifestEpoch: number;
  manifestKeyId: string;
  trustSource: string;
  githubReleaseUrl: string;
  trustFallbackTip: string;
  hardware: Record<string, unknown> | null;
  verifiedAtUnix: number;
  quoteByteLength?: number | null;
  policyHash?: string | null;
  error: string | null;
}

function hostnameOf(endpoint: string): string {
  try {
    return new URL(endpoint).hostname;
  } catch {
    return '';
  }
}

function probeFailure(endpoint: string, error: string): EndpointAttestationResult {
  return {
    mode: 'probe',
    ok: false,
    endpoint,
    hostname: hostnameOf(endpoint),
    quoteFormat: '',
    buildVersion: '',
    codeHash: '',
    measurement: null,
    tlsCertSpkiSha256: '',
    peerSpkiSha256: '',
    sessionBindMode: 'unavailable',
    manifestEpoch: 0,
    manifestKeyId: '',
    trustSource: '',
    githubReleaseUrl: '',
    trustFallbackTip: '',
    hardware: null,
    verifiedAtUnix: Math.floor(Date.now() / 1000),
    quoteByteLength: null,
    policyHash: null,
    error,
  };
}

const LOWER_HEX_64 = /^[0-9a-f]{64}$/;

/** The structural checks of a challenge answer, in order; the first failure is the result. */
export function checkZentoraChallengeResponse(input: {
  endpoint: string;
  nonceB64: string;
  json: unknown;
}): EndpointAttestationResult {
  const fail = (error: string) => probeFailure(input.endpoint, error);
  const json = input.json;
  if (typeof json !== 'object' || json === null || Array.isArray(json)) {
    return fail('challenge response is not a JSON object');
  }
  const r = json as Record<string, unknown>;
  if (r.schema_version !== 1)
    return fail(`unsupported schema_version: ${String(r.schema_version)}`);
  if (r.report_data_version !== 1) {
    return fail(`unsupported report_data_version: ${String(r.report_data_version)}`);
  }
  if (trimmed(r.challenge_nonce_b64) !== input.nonceB64) {
    return fail('challenge_nonce_b64 does not match request nonce');
  }
  const edge = r.edge;
  if (typeof edge !== 'object' || edge === null || Array.isArray(edge))
    return fail('missing edge object');
  const e = edge as Record<string, unknown>;
  const buildVersion = trimmed(e.build_version);
  const codeHash = trimmed(e.code_hash);
  const spki = trimmed(e.tls_cert_spki_sha256);
  const quoteFormat = trimmed(r.quote_format);
  const quote = trimmed(r.quote_b64);
  if (!buildVersion || !codeHash || !spki || !quoteFormat || !quote) {
    return fail('challenge response missing required edge/quote fields');
  }
  if (!LOWER_HEX_64.test(codeHash) || !LOWER_HEX_64.test(spki)) {
    return fail('code_hash or tls_cert_spki_sha256 is not 64 lowercase hex chars');
  }
  const policyHash = trimmed(e.policy_hash);
  if (policyHash && !LOWER_HEX_64.test(policyHash)) {
    return fail('policy_hash is not 64 lowercase hex chars');
  }
  const quoteBytes = decodeBase64Lenient(quote);
  if (!quoteBytes || quoteBytes.length === 0) return fail('quote_b64 is not valid base64');
  if (quoteFormat === 'sgx_report')
    return fail('quote_format sgx_report is not remotely verifiable');
  if (quoteFormat !== 'sgx_dcap_ecdsa' && quoteFormat !== 'snp_report') {
    return fail(`unsupported quote_format: ${quoteFormat}`);
  }
  return {
    ...probeFailure(input.endpoint, ''),
    ok: true,
    quoteFormat,
    buildVersion,
    codeHash,
    measurement: e.measurement ?? null,
    tlsCertSpkiSha256: spki,
    hardware: { kind: quoteFormat },
    quoteByteLength: quoteBytes.length,
    policyHash: policyHash || null,
    error: null,
  };
}

function base64UrlOf(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export async function probeZentoraChallenge(
  input: { endpoint?: string | null } = {},
): Promise<EndpointAttestationResult> {
  const endpoint = (trimmed(input.endpoint) || DEFAULT_ZENTORA_ENDPOINT).replace(/\/+$/, '');
  const nonceB64 = base64UrlOf(globalThis.crypto.getRandomValues(new Uint8Array(32)));
  let response: Response;
  try {
    response = await fetch(`${endpoint}/v1/attestation/challenge`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
      body: JSON.stringify({ nonce_b64: nonceB64 }),
    });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return probeFailure(
      endpoint,
      message.includes('Failed to fetch') || message.includes('NetworkError')
        ? 'network_or_cors: browser could not reach the Zentora challenge endpoint'
        : `network: ${message}`,
    );
  }
  let json: unknown;
  try {
    json = await response.json();
  } catch {
    return probeFailure(endpoint, `challenge HTTP ${response.status}: non-JSON body`);
  }
  if (!response.ok) return probeFailure(endpoint, `challenge HTTP ${response.status}`);
  const result = checkZentoraChallengeResponse({ endpoint, nonceB64, json });
  if (result.ok) cacheAttestationResult(result);
  return result;
}

export async function verifyZentoraAttestationDesktop(
  input: { endpoint?: string | null } = {},
): Promise<EndpointAttestationResult> {
  if (!isDesktopShell()) return probeZentoraChallenge(input);
  const answer = await invoke<Omit<EndpointAttestationResult, 'mode'>>(
    'desktop_verify_zentora_attestation',
    { endpoint: trimmed(input.endpoint) || null, preferQuorvelManifest: false },
  );
  const result: EndpointAttestationResult = { ...answer, mode: 'full' };
  if (result.ok) cacheAttestationResult(result);
  return result;
}

// ---- Cache ----

function cacheKey(result: EndpointAttestationResult): string {
  const session =
    result.mode === 'probe'
      ? `probe:${result.tlsCertSpkiSha256 || 'unknown'}`
      : result.peerSpkiSha256;
  return `${ZENTORA_CACHE_PREFIX}${result.endpoint}::${session}::${result.manifestEpoch}`;
}

function keysWithPrefix(storage: Storage, prefix: string): string[] {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i += 1) {
    const key = storage.key(i);
    if (key?.startsWith(prefix)) keys.push(key);
  }
  return keys;
}

export function cacheAttestationResult(result: EndpointAttestationResult, now = Date.now()): void {
  const storage = pageLocalStorage();
  if (!storage) return;
  const key = cacheKey(result);
  try {
    for (const old of keysWithPrefix(storage, `${ZENTORA_CACHE_PREFIX}${result.endpoint}::`)) {
      if (old !== key) storage.removeItem(old);
    }
    storage.setItem(key, JSON.stringify({ cachedAt: now, result }));
  } catch {
    // a full storage only loses the cache
  }
}

interface CachedEntry {
  cachedAt?: unknown;
  result?: EndpointAttestationResult;
}

/** The newest cached result (for one endpoint, or any when none is named); stale entries go. */
export function readCachedAttestation(
  endpoint: string | null,
  now = Date.now(),
): EndpointAttestationResult | null {
  const storage = pageLocalStorage();
  if (!storage) return null;
  const prefix = endpoint === null ? ZENTORA_CACHE_PREFIX : `${ZENTORA_CACHE_PREFIX}${endpoint}::`;
  const fresh: { cachedAt: number; result: EndpointAttestationResult }[] = [];
  for (const key of keysWithPrefix(storage, prefix)) {
    let entry: CachedEntry | null = null;
    try {
      entry = JSON.parse(storage.getItem(key) ?? '') as CachedEntry | null;
    } catch {
      entry = null;
    }
    const cachedAt = entry?.cachedAt;
    if (
      typeof cachedAt !== 'number' ||
      !entry?.result ||
      now - cachedAt > ZENTORA_CACHE_MAX_AGE_MS
    ) {
      storage.removeItem(key);
      continue;
    }
    fresh.push({ cachedAt, result: entry.result });
  }
  const best = fresh.sort((a, b) => b.cachedAt - a.cachedAt)[0];
  if (!best) return null;
  return { ...best.result, mode: best.result.mode === 'probe' ? 'probe' : 'full' };
}

// ---- Panel state (shared by every panel) ----

export interface AttestationPanelState {
  phase: 'idle' | 'pending' | 'pass' | 'fail';
  result: EndpointAttestationResult | null;
  error: string | null;
  runId: number;
}

let panel: AttestationPanelState = { phase: 'idle', result: null, error: null, runId: 0 };
const panelListeners = new Set<() => void>();

export function attestationPanelState(): AttestationPanelState {
  return panel;
}

export function subscribeAttestationPanel(listener: () => void): () => void {
  panelListeners.add(listener);
  return () => panelListeners.delete(listener);
}

function setPanel(next: AttestationPanelState): void {
  panel = next;
  for (const listener of [...panelListeners]) listener();
}

export function resetAttestationPanel(): void {
  setPanel({ phase: 'idle', result: null, error: null, runId: 0 });
}

export function restoreZentoraAttestation(): void {
  if (panel.phase === 'pending' || panel.result) return;
  // The desktop's default endpoint is the host's own; its newest full verdict is the one shown.
  const cached = readCachedAttestation(isDesktopShell() ? null : DEFAULT_ZENTORA_ENDPOINT);
  const fits = cached?.mode === (isDesktopShell() ? 'full' : 'probe');
  if (cached?.ok && fits) setPanel({ ...panel, phase: 'pass', result: cached, error: null });
}

export async function runZentoraAttestation(
  options: { forceRefresh?: boolean; endpoint?: string | null } = {},
): Promise<void> {
  const runId = panel.runId + 1;
  setPanel({ ...panel, phase: 'pending', runId });
  try {
    const result = isDesktopShell()
      ? await verifyZentoraAttestationDesktop({ endpoint: options.endpoint ?? null })
      : await probeZentoraChallenge({ endpoint: options.endpoint ?? null });
    if (panel.runId !== runId) return;
    setPanel(
      result.ok
        ? { phase: 'pass', result, error: null, runId }
        : { phase: 'fail', result, error: result.error || 'verification_failed', runId },
    );
  } catch (error) {
    if (panel.runId !== runId) return;
    setPanel({
      phase: 'fail',
      result: null,
      error: error instanceof Error ? error.message : String(error),
      runId,
    });
  }
}
