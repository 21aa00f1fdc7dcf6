// The maker's signed list of the gateway and engine builds that may serve confidential chat,
// loaded from the gateway, checked against its pinned Ed25519 key and floored by epoch so that an
// older list cannot come back. A signed list also prunes stored engine trust it no longer allows.
import { hostSettings } from '@/shell/hostSettings';
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import { EMBEDDED_PLATFORM_BINARIES } from './embeddedPlatformBinaries';
import type {
  ComponentLists,
  PlatformBinariesManifest,
  ReleaseEntry,
} from './platformBinariesManifest';
import { evidenceMaxAge, setEvidenceMaxAgeOverride } from './storedEngineTrust';
import { pruneVerifiedTrustByAge, pruneVerifiedTrustByAllowlist } from './storedTrustPruning';
import type { EnginePolicy } from './epochEvidence';
import { MAX_QUOTE_AGE_MS } from './epochEvidence';
import {
  detachedSignatureOrNull,
  ed25519Verify,
  hexBytesOrNull,
  parseIsoMs,
  trimmed,
  pageLocalStorage,
} from './trustBytes';
import { gatewayHeaders, isTrustNetworkError, normalisedV1Base, trustRequest } from './trustHttp';

export type { PlatformBinariesManifest, ReleaseEntry } from './platformBinariesManifest';

export const PLATFORM_BINARIES_SCHEMA = 'quorvel-platform-binaries/v1';
export const PLATFORM_BINARIES_KEY_ID = 'platform-binaries-v1';
export const PLATFORM_BINARIES_EPOCH_FLOOR_KEY = 'quorvel.platformBinariesEpochFloor.v1';
export const DEFAULT_RETIRED_GATEWAY_GRACE_DAYS = 30;
const FETCH_TIMEOUT_MS = 20_000;
const DAY_MS = 86_400_000;

export interface LoadedPlatformManifest {
  manifest: PlatformBinariesManifest;
  source: 'gateway' | 'direct_url' | 'bundled';
  signatureVerified: boolean;
  epoch?: number;
}

const HARD_MARKERS = [
  'platform_manifest_bad_signature',
  'platform_manifest_signature_unverified',
  'platform_manifest_epoch_rollback',
  'platform_manifest_unexpected_key_id',
];

export function isPlatformManifestHardError(message: string): boolean {
  return HARD_MARKERS.some((marker) => message.includes(marker));
}

export function readPlatformEpochFloor(): number | null {
  const raw = pageLocalStorage()?.getItem(PLATFORM_BINARIES_EPOCH_FLOOR_KEY);
  if (raw === null || raw === undefined) return null;
  const value = Number(raw);
  return Number.isFinite(value) ? value : null;
}

/** The body of one manifest file; the deadline covers reading it too. */
async function fetchWithTimeout<T>(
  url: string,
  accept: string,
  gatewayV1: string,
  read: (response: Response) => Promise<T>,
): Promise<T> {
  const ours = url.startsWith(gatewayV1);
  const headers = ours ? await gatewayHeaders({ Accept: accept }) : { Accept: accept };
  // A network fault (the timeout included) passes on as what it is, never as a manifest fault.
  return trustRequest(
    url,
    { method: 'GET', headers, credentials: ours ? 'include' : 'omit', cache: 'no-store' },
    async (response) => {
      if (!response.ok) throw new Error(`platform_manifest_fetch_failed: HTTP ${response.status}`);
      return read(response);
    },
    // The signed manifest may sit on a release host that hands files over by redirect; its
    // signature is what is trusted. The gateway's own copy is taken from the gateway only.
    { timeoutMs: FETCH_TIMEOUT_MS, redirect: ours ? 'error' : 'follow' },
  );
}

async function fetchSignedCopy(
  url: string,
  gatewayV1: string,
  keyHex: string,
): Promise<{ manifest: PlatformBinariesManifest; signed: boolean }> {
  const bytes = new Uint8Array(
    await fetchWithTimeout(url, 'application/json', gatewayV1, (r) => r.arrayBuffer()),
  );
  const parsed: unknown = JSON.parse(new TextDecoder().decode(bytes));
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    throw new Error('platform_manifest_not_an_object');
  }
  const manifest = parsed as PlatformBinariesManifest;
  if (manifest.schema !== PLATFORM_BINARIES_SCHEMA) {
    throw new Error(`platform_manifest_bad_schema_${manifest.schema ?? 'missing'}`);
  }
  if (!manifest.components?.gateway || !manifest.components?.engine) {
    throw new Error('platform_manifest_missing_components');
  }
  if (trimmed(manifest.keyId) !== '' && manifest.keyId !== PLATFORM_BINARIES_KEY_ID) {
    throw new Error(`platform_manifest_unexpected_key_id_${manifest.keyId}`);
  }
  let signatureText: string | null = null;
  try {
    const sigUrl = `${url.replace(/\/+$/, '')}.sig`;
    signatureText = await fetchWithTimeout(sigUrl, 'text/plain', gatewayV1, (r) => r.text());
  } catch {
    signatureText = null;
  }
  const signature = detachedSignatureOrNull(signatureText);
  if (!signature) return { manifest, signed: false };
  const key = hexBytesOrNull(keyHex, 32);
  const valid = key !== null && (await ed25519Verify(key, signature, bytes));
  if (!valid) throw new Error('platform_manifest_bad_signature');
  return { manifest, signed: true };
}

function graceDays(manifest: PlatformBinariesManifest): number {
  const days = manifest.retiredGracePeriodDays;
  return typeof days === 'number' && Number.isFinite(days) && days >= 0
    ? days
    : DEFAULT_RETIRED_GATEWAY_GRACE_DAYS;
}

function withinGrace(entry: ReleaseEntry, days: number, now: number): boolean {
  const at = parseIsoMs(entry.retiredAt);
  return at !== null && now - at <= days * DAY_MS;
}

function admissible(
  lists: ComponentLists | undefined,
  manifest: PlatformBinariesManifest,
  now: number,
): ReleaseEntry[] {
  const days = graceDays(manifest);
  return [
    ...(lists?.active ?? []),
    ...(lists?.retired ?? []).filter((e) => withinGrace(e, days, now)),
  ];
}

export function admissibleEngineReleases(
  manifest: PlatformBinariesManifest,
  now: number = Date.now(),
): ReleaseEntry[] {
  return admissible(manifest.components.engine, manifest, now);
}

export function admissibleGatewayReleases(
  manifest: PlatformBinariesManifest,
  now: number = Date.now(),
): ReleaseEntry[] {
  return admissible(manifest.components.gateway, manifest, now);
}

const lowerHash = (value: unknown) => trimmed(value).toLowerCase();

export function findActiveEngineRelease(input: {
  manifest: PlatformBinariesManifest;
  engineBinarySha256: string;
  engineVersion?: string;
}): ReleaseEntry | null {
  const hash = lowerHash(input.engineBinarySha256);
  const matches = (input.manifest.components.engine?.active ?? []).filter(
    (entry) => lowerHash(entry.binarySha256) === hash,
  );
  if (matches.length === 0) return null;
  const version = trimmed(input.engineVersion);
  return matches.find((entry) => trimmed(entry.version) === version) ?? matches[0]!;
}

export function findGatewayRelease(
  manifest: PlatformBinariesManifest,
  hash: string,
  now: number = Date.now(),
): { release: ReleaseEntry; source: 'active' | 'retired_grace' } | null {
  const wanted = lowerHash(hash);
  const active = (manifest.components.gateway?.active ?? []).find(
    (e) => lowerHash(e.binarySha256) === wanted,
  );
  if (active) return { release: active, source: 'active' };
  const days = graceDays(manifest);
  const retired = (manifest.components.gateway?.retired ?? []).find(
    (e) => lowerHash(e.binarySha256) === wanted && withinGrace(e, days, now),
  );
  return retired ? { release: retired, source: 'retired_grace' } : null;
}

export function releaseGoldenPins(entry: ReleaseEntry): string[] {
  const pins: string[] = [];
  for (const version of [...(entry.goldenVersions ?? []), entry.goldenVersion]) {
    const text = trimmed(version);
    if (text !== '' && !pins.includes(text)) pins.push(text);
  }
  return pins;
}

export function enginePolicyFromManifest(
  manifest: PlatformBinariesManifest,
  now: number = Date.now(),
): EnginePolicy {
  const activeEngines = manifest.components.engine?.active ?? [];
  const gateways = admissibleGatewayReleases(manifest, now);
  const policyId =
    trimmed(activeEngines[0]?.attestationPolicyId) ||
    trimmed(gateways[0]?.attestationPolicyId) ||
    'quorvel-cpu-tee-v1';
  return {
    policyId,
    allowedEngineBinarySha256: new Set(activeEngines.map((e) => lowerHash(e.binarySha256))),
    allowedVllmBinarySha256: new Set(),
    maxQuoteAgeMs: MAX_QUOTE_AGE_MS,
  };
}

function applySignedManifest(manifest: PlatformBinariesManifest, now: number): void {
  setEvidenceMaxAgeOverride(manifest);
  pruneVerifiedTrustByAge(evidenceMaxAge(), now);
  const engines = admissibleEngineReleases(manifest, now);
  const entries = [...engines, ...admissibleGatewayReleases(manifest, now)];
  const policies = new Set(
    entries.map((e) => lowerHash(e.attestationPolicyId)).filter((p) => p !== ''),
  );
  if (policies.size === 0) return;
  const golden = new Set(engines.flatMap(releaseGoldenPins));
  pruneVerifiedTrustByAllowlist({
    allowedPolicyIds: policies,
    allowedEngineBinarySha256: new Set(
      engines.map((e) => lowerHash(e.binarySha256)).filter((h) => h !== ''),
    ),
    ...(golden.size > 0 ? { allowedGoldenVersions: golden } : {}),
  });
}

export interface PlatformManifestOptions {
  url?: string;
  gatewayBaseUrl?: string;
  requireSignature?: boolean;
  /** Use the embedded copy as the unsigned fallback (default: inside the desktop or mobile shell). */
  preferBundledFallback?: boolean;
  now?: () => number;
}

/** The build's own manifest URL; this build publishes none. */
export const DEFAULT_PLATFORM_BINARIES_URL = '';

/**
 * The manifest from the gateway, else (inside the shells) the embedded copy, else a direct URL.
 * Only a signed copy raises the epoch floor; this build requires the signature, so the unsigned
 * embedded copy never passes on its own and the failure names it as the source that was left.
 */
export async function loadPlatformBinariesManifest(
  options: PlatformManifestOptions = {},
): Promise<PlatformBinariesManifest> {
  const clock = options.now ?? Date.now;
  const keyHex = hostSettings().platformBinariesKeyHex;
  const gatewayV1 =
    options.gatewayBaseUrl !== undefined ? normalisedV1Base(options.gatewayBaseUrl) : '';
  const preferBundled = options.preferBundledFallback ?? (isDesktopShell() || isNativeMobile());
  const sources: { url: string; source: LoadedPlatformManifest['source'] }[] = [];
  if (gatewayV1 !== '')
    sources.push({ url: `${gatewayV1}/platform/binaries/manifest`, source: 'gateway' });
  if (preferBundled) sources.push({ url: '', source: 'bundled' });
  const direct = trimmed(options.url) || DEFAULT_PLATFORM_BINARIES_URL;
  if (direct !== '' && !preferBundled && !sources.some((s) => s.url === direct))
    sources.push({ url: direct, source: 'direct_url' });
  const floor = readPlatformEpochFloor();
  const requireSignature = options.requireSignature ?? true;
  let unsigned: LoadedPlatformManifest | null = null;
  let lastError: Error | null = null;
  let badSignature: Error | null = null;
  for (const { url, source } of sources) {
    if (source === 'bundled') {
      unsigned ??= { manifest: EMBEDDED_PLATFORM_BINARIES, source, signatureVerified: false };
      continue;
    }
    try {
      const copy = await fetchSignedCopy(url, gatewayV1, keyHex);
      if (!copy.signed) {
        unsigned ??= { manifest: copy.manifest, source, signatureVerified: false };
        continue;
      }
      const epoch = copy.manifest.epoch;
      const finite = typeof epoch === 'number' && Number.isFinite(epoch);
      if (floor !== null && (!finite || epoch < floor)) {
        throw new Error(
          `platform_manifest_epoch_rollback_${finite ? epoch : 'missing'}_below_${floor}`,
        );
      }
      if (finite && (floor === null || epoch > floor)) {
        pageLocalStorage()?.setItem(PLATFORM_BINARIES_EPOCH_FLOOR_KEY, String(epoch));
      }
      // The clock is read once the copy is here, not before the fetch: trust verified while the
      // fetch was out is not "from the future" and must survive the manifest's age prune.
      applySignedManifest(copy.manifest, clock());
      return copy.manifest;
    } catch (error) {
      const failure = error instanceof Error ? error : new Error(String(error));
      if (failure.message.includes('epoch_rollback')) throw failure;
      if (failure.message.includes('bad_signature')) badSignature ??= failure;
      lastError = failure;
    }
  }
  if (badSignature) throw badSignature;
  if (!unsigned) throw lastError ?? new Error('platform_manifest_fetch_failed');
  // Only the built-in copy left because no signed list could be fetched at all: the network
  // failed, nothing arrived unsigned.
  if (
    unsigned.source === 'bundled' &&
    isTrustNetworkError(lastError) &&
    (requireSignature || floor !== null)
  ) {
    throw lastError!;
  }
  if (requireSignature || floor !== null) {
    throw new Error(`platform_manifest_signature_unverified_${unsigned.source}`);
  }
  return unsigned.manifest;
}
