// The signed golden digests: per role and backend, the launch and image digests of every approved
// build. The page loads them from three sources at once (code host, the maker's web site and the
// copy shipped with the page), checks the Ed25519 signature with the pinned key, keeps an answer
// for 60 seconds, refuses an epoch below the highest one it has accepted, and checks measured
// launch digests against the list.
import { logDiagnostic } from '@/diagnostics/diagnosticsLog';
import { invoke } from '@/shell/hostBridge';
import { developmentGatewayHost, hostSettings } from '@/shell/hostSettings';
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import {
  detachedSignatureOrNull,
  ed25519Verify,
  hexBytesOrNull,
  parseIsoMs,
  trimmed,
  pageLocalStorage,
} from './trustBytes';
import { trustFetchImpl } from './trustHttp';

export const GOLDEN_DIGESTS_SCHEMA = 'quorvel-golden-digests-manifest/v1';
export const GOLDEN_DIGESTS_KEY_ID = 'golden-digests-v1';
/** The maker's manifest key, the same one the host's endpoint verifier pins. */
export const GOLDEN_DIGESTS_PINNED_PUBLIC_KEY_HEX =
  '6a21312a0df16c4c9bceab5fca7532fbb02579a27edbb7a1053b29052824d39d';
export const GOLDEN_DIGESTS_LOAD_CACHE_TTL_MS = 60_000;
export const DEFAULT_RETIRED_GOLDEN_GRACE_DAYS = 30;
export const GOLDEN_DIGESTS_EPOCH_FLOOR_STORAGE_KEY = 'quorvel.goldenDigestsEpochFloor';
export const GOLDEN_DIGESTS_UNAVAILABLE_CODE = 'golden_digests_unavailable';
const CODE_HOST = 'https://github.com';
const WEB_SITE = 'https://quorvel.ai';
export const DEFAULT_GOLDEN_DIGESTS_GITHUB_URL = `${CODE_HOST}/Harnova-AI/quorvel-golden-digests/releases/latest/download/golden-digests.json`;
export const DEFAULT_GOLDEN_DIGESTS_GITHUB_SIG_URL = `${DEFAULT_GOLDEN_DIGESTS_GITHUB_URL}.sig`;
export const DEFAULT_GOLDEN_DIGESTS_GITHUB_SIG_URL_ALT = `${CODE_HOST}/Harnova-AI/quorvel-golden-digests/releases/latest/download/manifest.sig`;
export const DEFAULT_GOLDEN_DIGESTS_SAME_ORIGIN_PATH = '/.well-known/quorvel/golden/manifest.json';
export const DEFAULT_GOLDEN_DIGESTS_SAME_ORIGIN_SIG_PATH =
  '/.well-known/quorvel/golden/manifest.sig';
export const DEFAULT_GOLDEN_DIGESTS_WWW_URL = `${WEB_SITE}${DEFAULT_GOLDEN_DIGESTS_SAME_ORIGIN_PATH}`;
export const DEFAULT_GOLDEN_DIGESTS_WWW_SIG_URL = `${WEB_SITE}${DEFAULT_GOLDEN_DIGESTS_SAME_ORIGIN_SIG_PATH}`;
const HOSTED_WEB_HOSTS = new Set(['chat.quorvel.ai', 'staging.chat.quorvel.ai']);
const FETCH_TIMEOUT_MS = 15_000;
const MAX_BYTES = 4_194_304;
const DAY_MS = 86_400_000;

export interface GoldenRelease {
  golden_version?: string;
  launch_digest?: string;
  image_digest?: string;
  code_hash?: string;
  app_build_version?: string;
  app_verity_root?: string;
  retired_at?: string;
}

interface GoldenBackendLists {
  active?: GoldenRelease[];
  retired?: GoldenRelease[];
}

interface GoldenRole {
  backends?: Record<string, GoldenBackendLists>;
}

export interface GoldenDigestsManifest {
  schema: string;
  key_id: string;
  epoch?: unknown;
  not_after?: string;
  retired_grace_period_days?: unknown;
  roles?: Record<string, GoldenRole>;
  components?: Record<string, GoldenRole>;
}

export type GoldenTrustSource = 'github' | 'quorvel_fallback' | 'local';

export interface LoadedGoldenManifest {
  manifest: GoldenDigestsManifest;
  signatureVerified: boolean;
  trustSource: GoldenTrustSource;
}

export interface GoldenMeasurement {
  kind: string;
  launch_digest?: string;
  image_digest?: string;
}

export class GoldenDigestsUnavailableError extends Error {
  readonly code = GOLDEN_DIGESTS_UNAVAILABLE_CODE;

  constructor(message: string) {
    super(message);
    this.name = 'GoldenDigestsUnavailableError';
  }
}

export function isGoldenDigestsUnavailable(error: unknown): boolean {
  return (
    error instanceof GoldenDigestsUnavailableError ||
    (typeof error === 'object' &&
      error !== null &&
      (error as { code?: unknown }).code === GOLDEN_DIGESTS_UNAVAILABLE_CODE)
  );
}

// ---- Development gateway ----

/**
 * A development build talking to the local development gateway reads the golden digests from
 * that gateway's well-known path, signed with its development key; a release build never does.
 */
export function developmentGoldenSource(): { url: string; sigUrl: string; keyHex: string } | null {
  const settings = hostSettings();
  if (developmentGatewayHost(settings) === null || settings.platformBinariesKeyHex === '')
    return null;
  const base = settings.apiBase.replace(/\/+$/, '').replace(/\/v1$/, '');
  return {
    url: `${base}${DEFAULT_GOLDEN_DIGESTS_SAME_ORIGIN_PATH}`,
    sigUrl: `${base}${DEFAULT_GOLDEN_DIGESTS_SAME_ORIGIN_SIG_PATH}`,
    keyHex: settings.platformBinariesKeyHex,
  };
}

export function goldenPinnedKeyHex(): string {
  return developmentGoldenSource()?.keyHex ?? GOLDEN_DIGESTS_PINNED_PUBLIC_KEY_HEX;
}

// ---- Fetching ----

function isOwnOrigin(url: string): boolean {
  if (url.startsWith('/')) return true;
  return typeof window !== 'undefined' && url.startsWith(`${window.location.origin}/`);
}

/**
 * A signed trust document: inside the desktop shell, a URL off the page's origin goes through the
 * host's guarded GET (size and time limits); elsewhere the page's fetch. OK means a 2xx status,
 * or status 0 with a body.
 */
export async function fetchBytes(
  url: string,
  accept: string,
  limits: { maxBytes: number; timeoutMs: number } = {
    maxBytes: MAX_BYTES,
    timeoutMs: FETCH_TIMEOUT_MS,
  },
): Promise<{ ok: boolean; status: number; bytes: Uint8Array<ArrayBuffer> }> {
  if (isDesktopShell() && !isOwnOrigin(url)) {
    const answer = await invoke<{ status: number; bodyBase64: string }>('kiv_client_http_get', {
      req: {
        url,
        maxBytes: limits.maxBytes,
        timeoutMs: limits.timeoutMs,
        allowPrivate: developmentGoldenSource() !== null,
      },
    });
    const binary = atob(answer.bodyBase64 ?? '');
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    const ok =
      (answer.status >= 200 && answer.status < 300) || (answer.status === 0 && bytes.length > 0);
    return { ok, status: answer.status, bytes };
  }
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), limits.timeoutMs);
  try {
    const response = await trustFetchImpl()(url, {
      headers: { Accept: accept },
      signal: controller.signal,
    });
    const bytes = new Uint8Array(await response.arrayBuffer());
    const ok = response.ok || (response.status === 0 && bytes.length > 0);
    return { ok, status: response.status, bytes };
  } finally {
    clearTimeout(timer);
  }
}

export async function verifyGoldenDigestsSignature(
  bytes: Uint8Array<ArrayBuffer>,
  signatureHex: string,
  keyHex: string = goldenPinnedKeyHex(),
): Promise<boolean> {
  const signature = detachedSignatureOrNull(signatureHex);
  const key = hexBytesOrNull(keyHex, 32);
  return signature !== null && key !== null && ed25519Verify(key, signature, bytes);
}

async function loadOneSource(
  prefix: string,
  url: string,
  sigUrl: string,
  keyHex: string,
): Promise<{ manifest: GoldenDigestsManifest; signed: boolean }> {
  const answer = await fetchBytes(url, 'application/json');
  if (!answer.ok) throw new Error(`${prefix}_http_${answer.status}`);
  const manifest = JSON.parse(new TextDecoder().decode(answer.bytes)) as GoldenDigestsManifest;
  if (manifest?.schema !== GOLDEN_DIGESTS_SCHEMA) {
    throw new Error(`golden_digests_bad_schema_${manifest?.schema ?? 'missing'}`);
  }
  if (manifest.key_id !== GOLDEN_DIGESTS_KEY_ID) {
    throw new Error(`golden_digests_unexpected_key_id_${manifest.key_id ?? 'missing'}`);
  }
  let signatureText: string | null = null;
  try {
    const sig = await fetchBytes(sigUrl, 'text/plain');
    if (sig.ok) signatureText = new TextDecoder().decode(sig.bytes);
  } catch {
    signatureText = null;
  }
  if (detachedSignatureOrNull(signatureText) === null) return { manifest, signed: false };
  if (!(await verifyGoldenDigestsSignature(answer.bytes, signatureText!, keyHex))) {
    throw new Error(`${prefix}_bad_signature`);
  }
  return { manifest, signed: true };
}

export function fetchGoldenDigestsFromGithub(url: string, sigUrl: string) {
  return loadOneSource('golden_digests_github', url, sigUrl, goldenPinnedKeyHex());
}

export function fetchGoldenDigestsFromWww(url: string, sigUrl: string) {
  return loadOneSource('golden_digests_www', url, sigUrl, goldenPinnedKeyHex());
}

export interface GoldenLoadOptions {
  githubUrl?: string;
  githubSigUrl?: string;
  wwwUrl?: string;
  wwwSigUrl?: string;
}

let cachedLoad: { at: number; loaded: LoadedGoldenManifest } | null = null;
let loadInProgress: Promise<LoadedGoldenManifest> | null = null;

export function invalidateGoldenDigestsLoadCache(): void {
  cachedLoad = null;
  loadInProgress = null;
}

function hasNoOptions(options: GoldenLoadOptions): boolean {
  return !options.githubUrl && !options.githubSigUrl && !options.wwwUrl && !options.wwwSigUrl;
}

export function ownOriginAllowed(): { allowed: boolean; source: GoldenTrustSource } {
  if (isDesktopShell() || isNativeMobile()) return { allowed: true, source: 'local' };
  const host = typeof window === 'undefined' ? '' : window.location.hostname;
  return { allowed: HOSTED_WEB_HOSTS.has(host), source: 'quorvel_fallback' };
}

const epochOf = (manifest: GoldenDigestsManifest) =>
  typeof manifest.epoch === 'number' ? manifest.epoch : -Infinity;

async function loadFromSources(options: GoldenLoadOptions): Promise<LoadedGoldenManifest> {
  const development = developmentGoldenSource();
  const keyHex = goldenPinnedKeyHex();
  const signed: LoadedGoldenManifest[] = [];
  let unsigned: LoadedGoldenManifest | null = null;
  let firstError: string | null = null;
  let firstBadSignature: string | null = null;
  const sourceErrors: Record<'github' | 'www' | 'bake', string | null> = {
    github: null,
    www: null,
    bake: null,
  };
  const noteError = (which: 'github' | 'www' | 'bake', error: unknown) => {
    const message = error instanceof Error ? error.message : String(error);
    firstError ??= message;
    if (message.includes('bad_signature')) firstBadSignature ??= message;
    sourceErrors[which] ??= message;
  };
  const keep = (
    manifest: GoldenDigestsManifest,
    isSigned: boolean,
    trustSource: GoldenTrustSource,
  ) => {
    const loaded = { manifest, signatureVerified: isSigned, trustSource };
    if (isSigned) signed.push(loaded);
    else unsigned ??= loaded;
  };

  const codeHost = async () => {
    const url = options.githubUrl ?? DEFAULT_GOLDEN_DIGESTS_GITHUB_URL;
    const sigUrls = [
      options.githubSigUrl,
      DEFAULT_GOLDEN_DIGESTS_GITHUB_SIG_URL,
      DEFAULT_GOLDEN_DIGESTS_GITHUB_SIG_URL_ALT,
    ]
      .filter((u): u is string => typeof u === 'string' && u !== '')
      .filter((u, i, all) => all.indexOf(u) === i);
    for (const sigUrl of sigUrls) {
      try {
        const result = await loadOneSource('golden_digests_github', url, sigUrl, keyHex);
        keep(result.manifest, result.signed, 'github');
        if (result.signed) return;
      } catch (error) {
        noteError('github', error);
        const message = error instanceof Error ? error.message : String(error);
        if (
          [
            'bad_signature',
            'golden_digests_github_http_',
            'golden_digests_bad_schema',
            'golden_digests_unexpected_key_id',
          ].some((stop) => message.includes(stop))
        ) {
          return;
        }
      }
    }
  };
  const webSite = async () => {
    try {
      const url = options.wwwUrl ?? development?.url ?? DEFAULT_GOLDEN_DIGESTS_WWW_URL;
      const sigUrl = options.wwwSigUrl ?? development?.sigUrl ?? DEFAULT_GOLDEN_DIGESTS_WWW_SIG_URL;
      const result = await loadOneSource('golden_digests_www', url, sigUrl, keyHex);
      keep(result.manifest, result.signed, 'quorvel_fallback');
    } catch (error) {
      noteError('www', error);
    }
  };
  const own = ownOriginAllowed();
  const ownOrigin = async () => {
    if (!own.allowed) return;
    try {
      const result = await loadOneSource(
        'golden_digests_same_origin',
        DEFAULT_GOLDEN_DIGESTS_SAME_ORIGIN_PATH,
        DEFAULT_GOLDEN_DIGESTS_SAME_ORIGIN_SIG_PATH,
        keyHex,
      );
      keep(result.manifest, result.signed, own.source);
    } catch (error) {
      noteError('bake', error);
    }
  };

  // Settles once the web site and own origin are done and a signed non-local answer is in hand,
  // or when every source has finished.
  const slowSources = Promise.all([webSite(), ownOrigin()]);
  const all = Promise.all([codeHost(), slowSources]);
  await Promise.race([
    all,
    slowSources.then(async () => {
      if (!signed.some((l) => l.trustSource !== 'local')) await all;
    }),
  ]);

  let chosen: LoadedGoldenManifest | null = null;
  const rank = (l: LoadedGoldenManifest) =>
    l.trustSource === 'github' ? 0 : l.trustSource === 'local' ? 2 : 1;
  for (const candidate of signed) {
    if (
      !chosen ||
      epochOf(candidate.manifest) > epochOf(chosen.manifest) ||
      (epochOf(candidate.manifest) === epochOf(chosen.manifest) && rank(candidate) < rank(chosen))
    ) {
      chosen = candidate;
    }
  }
  if (!chosen) {
    if (firstBadSignature) {
      logDiagnostic('error', 'golden allowlist load failed', firstBadSignature);
      throw new Error(firstBadSignature);
    }
    chosen = unsigned;
  }
  if (!chosen) {
    const message = firstError ?? GOLDEN_DIGESTS_UNAVAILABLE_CODE;
    logDiagnostic('error', 'golden allowlist load failed', message);
    throw new GoldenDigestsUnavailableError(message);
  }
  const picked: LoadedGoldenManifest = chosen;
  if (picked.trustSource === 'local' || sourceErrors.github || sourceErrors.www) {
    const parts = [
      `epoch=${String(picked.manifest.epoch)}`,
      `source=${picked.trustSource}`,
      `sig=${picked.signatureVerified ? 'ok' : 'no'}`,
      ...(sourceErrors.github ? [`github=${sourceErrors.github}`] : []),
      ...(sourceErrors.www ? [`www=${sourceErrors.www}`] : []),
      ...(sourceErrors.bake ? [`bake=${sourceErrors.bake}`] : []),
    ];
    logDiagnostic('warn', 'golden allowlist loaded', parts.join(' '));
  }
  return picked;
}

export async function loadGoldenDigests(
  options: GoldenLoadOptions = {},
): Promise<LoadedGoldenManifest> {
  const shared = hasNoOptions(options);
  if (shared) {
    if (cachedLoad && Date.now() - cachedLoad.at < GOLDEN_DIGESTS_LOAD_CACHE_TTL_MS)
      return cachedLoad.loaded;
    if (loadInProgress) return loadInProgress;
  }
  const loading = loadFromSources(options);
  if (!shared) return loading;
  loadInProgress = loading;
  try {
    const loaded = await loading;
    if (loaded.trustSource !== 'local') cachedLoad = { at: Date.now(), loaded };
    return loaded;
  } finally {
    if (loadInProgress === loading) loadInProgress = null;
  }
}

// ---- Epoch floor ----

let floorInMemory: number | null = null;

export function readGoldenEpochFloor(): number | null {
  if (floorInMemory !== null) return floorInMemory;
  const raw = pageLocalStorage()?.getItem(GOLDEN_DIGESTS_EPOCH_FLOOR_STORAGE_KEY);
  const value = raw ? Number(raw) : NaN;
  if (Number.isInteger(value) && value > 0) {
    floorInMemory = value;
    return value;
  }
  return null;
}

export function rememberGoldenEpoch(epoch: unknown): void {
  if (typeof epoch !== 'number' || !Number.isInteger(epoch) || epoch < 1) return;
  const floor = readGoldenEpochFloor();
  if (floor !== null && epoch <= floor) return;
  floorInMemory = epoch;
  pageLocalStorage()?.setItem(GOLDEN_DIGESTS_EPOCH_FLOOR_STORAGE_KEY, String(epoch));
}

/** Forgets the in-memory copy of the floor (tests). */
export function resetGoldenEpochFloorMemory(): void {
  floorInMemory = null;
}

// ---- Acceptance and lookups ----

export function isGoldenTufChannelEnabled(settings: { goldenTufChannel?: string } = {}): boolean {
  return settings.goldenTufChannel === '1';
}

function tagOf(loaded: LoadedGoldenManifest): string {
  return `epoch_${String(loaded.manifest.epoch)}_source_${loaded.trustSource}`;
}

export function isGoldenManifestExpired(
  manifest: GoldenDigestsManifest,
  now: number = Date.now(),
): boolean {
  const notAfter = parseIsoMs(manifest.not_after);
  return notAfter === null || notAfter < now;
}

export function assertGoldenSignatureRequirement(
  loaded: LoadedGoldenManifest,
  requireSignature: boolean,
): void {
  if (requireSignature && !loaded.signatureVerified) {
    throw new Error(`golden_digests_signature_unverified_${loaded.trustSource}`);
  }
}

function acceptLoaded(loaded: LoadedGoldenManifest, requireSignature: boolean, now: number): void {
  const epoch = loaded.manifest.epoch;
  if (typeof epoch !== 'number' || !Number.isInteger(epoch) || epoch < 1) {
    throw new Error(`golden_digests_bad_epoch_${String(epoch)}`);
  }
  if (isGoldenManifestExpired(loaded.manifest, now)) {
    throw new Error(
      `golden_digests_expired_not_after_${String(loaded.manifest.not_after)}_${tagOf(loaded)}`,
    );
  }
  const floor = readGoldenEpochFloor();
  if (floor !== null && floor > epoch) {
    throw new Error(`golden_digests_epoch_rollback_${epoch}_below_${floor}_${tagOf(loaded)}`);
  }
  assertGoldenSignatureRequirement(loaded, requireSignature);
}

export function retiredGoldenGracePeriodDays(manifest: GoldenDigestsManifest): number {
  const days = manifest.retired_grace_period_days;
  return typeof days === 'number' && Number.isFinite(days) && days >= 0
    ? days
    : DEFAULT_RETIRED_GOLDEN_GRACE_DAYS;
}

export function isRetiredGoldenWithinGrace(
  release: GoldenRelease,
  days: number,
  now: number = Date.now(),
): boolean {
  const at = parseIsoMs(release.retired_at);
  return at !== null && now - at <= days * DAY_MS;
}

export interface AdmissibleGoldenRelease {
  release: GoldenRelease;
  source: 'active' | 'retired_grace' | 'retired_opt_in';
}

export interface GoldenAssertOptions {
  role: string;
  backend?: string;
  goldenVersion?: string;
  goldenVersions?: string[];
  measurement?: GoldenMeasurement;
  requireMeasurement?: boolean;
  requireSignature?: boolean;
  nowMs?: number;
  allowExpiredRetired?: { untilMs: number; reason: string };
  load?: () => Promise<LoadedGoldenManifest>;
}

export function collectAdmissibleGoldenReleases(
  manifest: GoldenDigestsManifest,
  role: string,
  backend: string,
  options: { nowMs?: number; allowExpiredRetired?: { untilMs: number; reason: string } } = {},
): AdmissibleGoldenRelease[] {
  const now = options.nowMs ?? Date.now();
  const days = retiredGoldenGracePeriodDays(manifest);
  const lists = [
    manifest.roles?.[role]?.backends?.[backend],
    manifest.components?.[role]?.backends?.[backend],
  ];
  const seen = new Set<string>();
  const out: AdmissibleGoldenRelease[] = [];
  const take = (release: GoldenRelease, source: AdmissibleGoldenRelease['source']) => {
    const version = trimmed(release.golden_version);
    if (version === '' || seen.has(version)) return;
    seen.add(version);
    out.push({ release, source });
  };
  for (const list of lists) for (const release of list?.active ?? []) take(release, 'active');
  const optIn = options.allowExpiredRetired;
  for (const list of lists) {
    for (const release of list?.retired ?? []) {
      if (isRetiredGoldenWithinGrace(release, days, now)) take(release, 'retired_grace');
      else if (optIn && optIn.reason.trim() !== '' && now <= optIn.untilMs) {
        const version = trimmed(release.golden_version);
        if (version === '' || seen.has(version)) continue;
        logDiagnostic(
          'warn',
          'golden retired opt-in',
          `${role}/${backend} ${version} reason=${optIn.reason} until=${new Date(optIn.untilMs).toISOString()}`,
        );
        take(release, 'retired_opt_in');
      }
    }
  }
  return out;
}

export function findGoldenRelease(
  manifest: GoldenDigestsManifest,
  role: string,
  backend: string,
  goldenVersion: string,
  options: { nowMs?: number; allowExpiredRetired?: { untilMs: number; reason: string } } = {},
): AdmissibleGoldenRelease | null {
  const version = goldenVersion.trim();
  return (
    collectAdmissibleGoldenReleases(manifest, role, backend, options).find(
      (entry) => trimmed(entry.release.golden_version) === version,
    ) ?? null
  );
}

export function listGoldenReleases(
  manifest: GoldenDigestsManifest,
  role: string,
  backend: string,
  options: { nowMs?: number } = {},
): GoldenRelease[] {
  return collectAdmissibleGoldenReleases(manifest, role, backend, options).map(
    (entry) => entry.release,
  );
}

export function measurementMatchesGolden(
  release: GoldenRelease,
  measurement: GoldenMeasurement,
): boolean {
  let compared = 0;
  for (const field of ['launch_digest', 'image_digest'] as const) {
    const expected = trimmed(release[field]).toLowerCase();
    if (expected === '') continue;
    compared += 1;
    if (trimmed(measurement[field]).toLowerCase() !== expected) return false;
  }
  return compared > 0;
}

export function goldenCodeHashDisagreement(input: {
  golden: GoldenRelease;
  releaseVersion: string;
  declaredBinarySha256: string;
}): string | null {
  const codeHash = trimmed(input.golden.code_hash).toLowerCase();
  if (codeHash === '' || trimmed(input.golden.app_build_version) !== input.releaseVersion.trim())
    return null;
  const declared = input.declaredBinarySha256.trim().toLowerCase();
  const version = trimmed(input.golden.golden_version);
  if (declared === '') return `golden_${version}_declares_code_hash_but_guest_declared_none`;
  if (declared !== codeHash) {
    return `declared_binary_${declared.slice(0, 16)}…_disagrees_with_golden_${version}_code_hash_${codeHash.slice(0, 16)}…`;
  }
  return null;
}

export interface GoldenPinResult {
  release: GoldenRelease;
  matchedGoldenVersion?: string;
  trustSource: GoldenTrustSource;
  signatureVerified: boolean;
}

const PIN_MISS_MARKERS = ['_not_on_allowlist_for_', 'challenge_measurement_mismatch_golden_'];

async function withOneRefetch(
  options: GoldenAssertOptions,
  check: (loaded: LoadedGoldenManifest) => GoldenPinResult,
): Promise<GoldenPinResult> {
  const load = options.load ?? (() => loadGoldenDigests());
  const run = (loaded: LoadedGoldenManifest) => {
    acceptLoaded(loaded, options.requireSignature ?? false, options.nowMs ?? Date.now());
    const result = check(loaded);
    if (loaded.signatureVerified) rememberGoldenEpoch(loaded.manifest.epoch);
    return result;
  };
  const first = await load();
  try {
    return run(first);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    if (options.load || !PIN_MISS_MARKERS.some((m) => message.includes(m))) throw error;
    logDiagnostic('warn', 'golden allowlist pin miss; refetching', `${message} ${tagOf(first)}`);
    invalidateGoldenDigestsLoadCache();
    return run(await loadGoldenDigests());
  }
}

function requireMeasurementOf(options: GoldenAssertOptions, backend: string): void {
  if (options.requireMeasurement && !options.measurement) {
    throw new Error(`golden_measurement_required_for_${options.role}/${backend}`);
  }
}

export function assertGoldenPin(options: GoldenAssertOptions): Promise<GoldenPinResult> {
  const backend = options.backend ?? 'sev-snp-cvm';
  return withOneRefetch(options, (loaded) => {
    requireMeasurementOf(options, backend);
    const version = trimmed(options.goldenVersion);
    const found = findGoldenRelease(loaded.manifest, options.role, backend, version, options);
    if (!found) {
      throw new Error(
        `golden_version_${version}_not_on_allowlist_for_${options.role}/${backend}_${tagOf(loaded)}`,
      );
    }
    if (options.measurement && !measurementMatchesGolden(found.release, options.measurement)) {
      throw new Error(`challenge_measurement_mismatch_golden_${version}_${tagOf(loaded)}`);
    }
    return {
      release: found.release,
      trustSource: loaded.trustSource,
      signatureVerified: loaded.signatureVerified,
    };
  });
}

export function assertAnyGoldenPin(options: GoldenAssertOptions): Promise<GoldenPinResult> {
  const backend = options.backend ?? 'sev-snp-cvm';
  return withOneRefetch(options, (loaded) => {
    const versions = (options.goldenVersions ?? [])
      .map((v) => v.trim())
      .filter((v, i, all) => v !== '' && all.indexOf(v) === i);
    if (versions.length === 0) throw new Error(`golden_versions_empty_for_${options.role}`);
    requireMeasurementOf(options, backend);
    for (const version of versions) {
      const found = findGoldenRelease(loaded.manifest, options.role, backend, version, options);
      if (!found) {
        throw new Error(
          `golden_version_${version}_not_on_allowlist_for_${options.role}/${backend}_${tagOf(loaded)}`,
        );
      }
      if (!options.measurement || measurementMatchesGolden(found.release, options.measurement)) {
        return {
          release: found.release,
          matchedGoldenVersion: version,
          trustSource: loaded.trustSource,
          signatureVerified: loaded.signatureVerified,
        };
      }
    }
    throw new Error(`challenge_measurement_mismatch_golden_${versions.join('|')}_${tagOf(loaded)}`);
  });
}

export function assertLaunchDigestOnSignedGoldenAllowlist(
  options: GoldenAssertOptions,
): Promise<GoldenPinResult> {
  const backend = options.backend ?? 'sev-snp-cvm';
  return withOneRefetch(options, (loaded) => {
    if (trimmed(options.measurement?.launch_digest) === '') {
      throw new Error(`golden_measurement_required_for_${options.role}/${backend}`);
    }
    for (const { release } of collectAdmissibleGoldenReleases(
      loaded.manifest,
      options.role,
      backend,
      options,
    )) {
      if (measurementMatchesGolden(release, options.measurement!)) {
        return {
          release,
          matchedGoldenVersion: trimmed(release.golden_version),
          trustSource: loaded.trustSource,
          signatureVerified: loaded.signatureVerified,
        };
      }
    }
    throw new Error(
      `challenge_measurement_mismatch_golden_allowlist_${options.role}/${backend}_${tagOf(loaded)}`,
    );
  });
}

export function assertMandatoryGoldenPin(options: GoldenAssertOptions): Promise<GoldenPinResult> {
  if ((options.goldenVersions ?? []).some((v) => v.trim() !== '')) {
    return assertAnyGoldenPin({ ...options, requireMeasurement: true });
  }
  return assertLaunchDigestOnSignedGoldenAllowlist(options);
}
