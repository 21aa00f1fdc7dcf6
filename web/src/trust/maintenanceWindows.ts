// Announced maintenance: a small signed list of windows (GPU hand-over, gateway cut-over, key
// rotation). It explains to the user why confidential chat is unavailable, and while a window is
// active the trust checks that fail with passing reasons are retried until about five minutes
// after its end instead of failing fast. A list that cannot be loaded or verified means that no
// maintenance is active.
import { isDesktopShell } from '@/shell/platform';
import { isEngineTrustError } from './engineTrustRecords';
import { sleepMs, type Sleeper } from './engineTrustBundle';
import { developmentGoldenSource, fetchBytes, ownOriginAllowed } from './goldenDigests';
import { isPlatformTrustError } from './platformTrust';
import { ed25519Verify, hexBytesOrNull, parseIsoMs, trimmed } from './trustBytes';

export const MAINTENANCE_SCHEMA = 'quorvel-maintenance-windows/v1';
export const MAINTENANCE_KEY_ID = 'maintenance-windows-v1';
/** The maker's maintenance-windows signing key (distinct from the golden and binaries keys). */
export const MAINTENANCE_PINNED_PUBLIC_KEY_HEX =
  '6f2a1c7e0d9b48a35e1f2c3d4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a6978';
export const MAINTENANCE_WELL_KNOWN_PATH = '/.well-known/quorvel/maintenance/manifest.json';
export const MAINTENANCE_WELL_KNOWN_SIG_PATH = '/.well-known/quorvel/maintenance/manifest.sig';
const WEB_SITE = 'https://quorvel.ai';
const CODE_HOST_DOWNLOAD =
  'https://github.com/Harnova-AI/quorvel-maintenance-windows/releases/latest/download';

export const MAINTENANCE_SLACK_MS = 300_000;
export const HARD_WAIT_MIN_MS = 120_000;
export const HARD_WAIT_MAX_MS = 2_700_000;
export const SOFT_WAIT_MIN_MS = 180_000;
export const SOFT_WAIT_MAX_MS = 5_400_000;
export const SOFT_STEP_MS = 180_000;
export const DEFAULT_RETRY_TOTAL_MS = 120_000;
const MAX_BYTES = 262_144;
const TIMEOUT_MS = 12_000;

export type MaintenanceReason =
  'gpu_handover' | 'gateway_cutover' | 'security_key_rotation' | 'other';

export interface MaintenanceWindow {
  id: string;
  scope: 'fleet' | 'engine';
  engine_id?: string;
  reason: MaintenanceReason;
  not_before: string;
  hard_not_after?: string;
  not_after?: string;
  soft_not_after?: string | null;
  message?: string;
}

export interface MaintenanceManifest {
  schema: string;
  key_id: string;
  version: number;
  published_at: string;
  windows: MaintenanceWindow[];
}

export type MaintenanceTrustSource = 'www' | 'github' | 'same_origin';

export interface LoadedMaintenance {
  manifest: MaintenanceManifest;
  signed: boolean;
  trustSource: MaintenanceTrustSource;
}

export interface ActiveMaintenanceWindow {
  window: MaintenanceWindow;
  phase: 'hard' | 'soft';
  manifestVersion: number;
  trustSource: MaintenanceTrustSource;
  notBeforeMs: number;
  hardNotAfterMs: number;
  softNotAfterMs: number | null;
  retryAfterSecs: number;
}

/** The copy shipped with the page: no windows. */
export const SHIPPED_MAINTENANCE_MANIFEST: MaintenanceManifest = Object.freeze({
  schema: MAINTENANCE_SCHEMA,
  key_id: MAINTENANCE_KEY_ID,
  version: 59,
  published_at: '2026-10-20T14:23:48.000Z',
  windows: [],
}) as MaintenanceManifest;

// ---- Validation ----

interface Interval {
  notBeforeMs: number;
  hardEndMs: number;
  softEndMs: number | null;
  hasSoft: boolean;
}

function intervalOf(window: MaintenanceWindow): Interval {
  const id = window.id;
  const start = parseIsoMs(window.not_before);
  if (start === null) throw new Error(`maintenance_windows_bad_not_before_${id}`);
  const legacy = window.hard_not_after === undefined;
  const hardText = legacy ? window.not_after : window.hard_not_after;
  if (trimmed(hardText) === '') throw new Error(`maintenance_windows_missing_hard_end_${id}`);
  const hard = parseIsoMs(hardText);
  if (hard === null || hard <= start)
    throw new Error(`maintenance_windows_bad_hard_interval_${id}`);
  if (legacy) return { notBeforeMs: start, hardEndMs: hard, softEndMs: null, hasSoft: false };
  const softText = window.soft_not_after;
  if (softText === undefined || softText === null || trimmed(softText) === '') {
    return { notBeforeMs: start, hardEndMs: hard, softEndMs: null, hasSoft: true };
  }
  const soft = parseIsoMs(softText);
  if (soft === null || soft <= hard) throw new Error(`maintenance_windows_bad_soft_interval_${id}`);
  return { notBeforeMs: start, hardEndMs: hard, softEndMs: soft, hasSoft: true };
}

const SCOPES = new Set(['fleet', 'engine']);
const REASONS = new Set(['gpu_handover', 'gateway_cutover', 'security_key_rotation', 'other']);

export function validateMaintenanceManifest(value: unknown): MaintenanceManifest {
  const m = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  if (m.schema !== MAINTENANCE_SCHEMA) {
    throw new Error(`maintenance_windows_bad_schema_${String(m.schema ?? 'missing')}`);
  }
  if (m.key_id !== MAINTENANCE_KEY_ID) {
    throw new Error(`maintenance_windows_unexpected_key_id_${String(m.key_id ?? 'missing')}`);
  }
  if (typeof m.version !== 'number' || !Number.isInteger(m.version) || m.version < 1) {
    throw new Error(`maintenance_windows_bad_version_${String(m.version)}`);
  }
  if (!Array.isArray(m.windows)) throw new Error('maintenance_windows_missing_windows');
  for (const raw of m.windows as MaintenanceWindow[]) {
    if (trimmed(raw?.id) === '') throw new Error('maintenance_windows_bad_window_id');
    if (!SCOPES.has(raw.scope))
      throw new Error(`maintenance_windows_bad_scope_${String(raw.scope)}`);
    if (raw.scope === 'engine' && trimmed(raw.engine_id) === '') {
      throw new Error('maintenance_windows_engine_scope_requires_engine_id');
    }
    if (!REASONS.has(raw.reason))
      throw new Error(`maintenance_windows_bad_reason_${String(raw.reason)}`);
    intervalOf(raw);
  }
  return m as unknown as MaintenanceManifest;
}

// ---- Loading ----

interface MaintenanceSource {
  url: string;
  sigUrl: string;
  prefix: string;
  trustSource: MaintenanceTrustSource;
  keyHex: string;
}

function maintenanceSources(): MaintenanceSource[] {
  const development = developmentGoldenSource();
  if (development) {
    // A development build reads the local development gateway's list, signed with its key.
    const base = development.url.slice(0, development.url.indexOf('/.well-known/'));
    return [
      {
        url: `${base}${MAINTENANCE_WELL_KNOWN_PATH}`,
        sigUrl: `${base}${MAINTENANCE_WELL_KNOWN_SIG_PATH}`,
        prefix: 'maintenance_windows_www',
        trustSource: 'www',
        keyHex: development.keyHex,
      },
    ];
  }
  const key = MAINTENANCE_PINNED_PUBLIC_KEY_HEX;
  const sources: MaintenanceSource[] = [
    {
      url: `${WEB_SITE}${MAINTENANCE_WELL_KNOWN_PATH}`,
      sigUrl: `${WEB_SITE}${MAINTENANCE_WELL_KNOWN_SIG_PATH}`,
      prefix: 'maintenance_windows_www',
      trustSource: 'www',
      keyHex: key,
    },
    {
      url: `${CODE_HOST_DOWNLOAD}/maintenance-windows.json`,
      sigUrl: `${CODE_HOST_DOWNLOAD}/maintenance-windows.json.sig`,
      prefix: 'maintenance_windows_github',
      trustSource: 'github',
      keyHex: key,
    },
  ];
  if (isDesktopShell() || ownOriginAllowed().allowed) {
    sources.push({
      url: MAINTENANCE_WELL_KNOWN_PATH,
      sigUrl: MAINTENANCE_WELL_KNOWN_SIG_PATH,
      prefix: 'maintenance_windows_same_origin',
      trustSource: 'same_origin',
      keyHex: key,
    });
  }
  return sources;
}

async function loadFrom(source: MaintenanceSource): Promise<LoadedMaintenance> {
  const limits = { maxBytes: MAX_BYTES, timeoutMs: TIMEOUT_MS };
  const body = await fetchBytes(source.url, 'application/json', limits);
  if (!body.ok) throw new Error(`${source.prefix}_http_${body.status}`);
  const manifest = validateMaintenanceManifest(JSON.parse(new TextDecoder().decode(body.bytes)));
  let signatureText = '';
  try {
    const sig = await fetchBytes(source.sigUrl, 'text/plain', limits);
    if (sig.ok) signatureText = new TextDecoder().decode(sig.bytes).trim();
  } catch {
    signatureText = '';
  }
  if (signatureText === '') throw new Error(`${source.prefix}_missing_signature`);
  const signature = hexBytesOrNull(signatureText.replace(/\s+/g, ''), 64);
  const key = hexBytesOrNull(source.keyHex, 32);
  if (!signature || !key || !(await ed25519Verify(key, signature, body.bytes))) {
    throw new Error(`${source.prefix}_bad_signature`);
  }
  return { manifest, signed: true, trustSource: source.trustSource };
}

export async function loadMaintenanceWindows(): Promise<LoadedMaintenance> {
  const errors: string[] = [];
  for (const source of maintenanceSources()) {
    try {
      return await loadFrom(source);
    } catch (error) {
      errors.push(error instanceof Error ? error.message : String(error));
    }
  }
  throw new Error(`maintenance_windows_load_failed_${errors.join('|')}`);
}

// ---- Selection ----

let versionFloor = 0;

/** Tests start from a fresh page load. */
export function resetMaintenanceVersionFloor(): void {
  versionFloor = 0;
}

function phaseAt(interval: Interval, now: number): 'hard' | 'soft' | null {
  if (now < interval.notBeforeMs) return null;
  if (now <= interval.hardEndMs) return 'hard';
  if (interval.hasSoft && (interval.softEndMs === null || now <= interval.softEndMs)) return 'soft';
  return null;
}

export function selectActiveWindow(
  loaded: LoadedMaintenance,
  now: number,
  engineId?: string,
): ActiveMaintenanceWindow | null {
  const version = loaded.manifest.version;
  if (version < versionFloor) {
    throw new Error(`maintenance_windows_version_rollback_${version}_lt_${versionFloor}`);
  }
  const engine = trimmed(engineId);
  let chosen: ActiveMaintenanceWindow | null = null;
  const endOf = (c: ActiveMaintenanceWindow) =>
    c.phase === 'hard' ? c.hardNotAfterMs : (c.softNotAfterMs ?? Infinity);
  for (const window of loaded.manifest.windows) {
    if (window.scope === 'engine' && trimmed(window.engine_id) !== engine) continue;
    const interval = intervalOf(window);
    const phase = phaseAt(interval, now);
    if (!phase) continue;
    const end = phase === 'hard' ? interval.hardEndMs : interval.softEndMs;
    const candidate: ActiveMaintenanceWindow = {
      window,
      phase,
      manifestVersion: version,
      trustSource: loaded.trustSource,
      notBeforeMs: interval.notBeforeMs,
      hardNotAfterMs: interval.hardEndMs,
      softNotAfterMs: interval.softEndMs,
      retryAfterSecs: end === null ? 180 : Math.max(1, Math.ceil((end - now) / 1000)),
    };
    if (
      !chosen ||
      (candidate.phase === 'hard' && chosen.phase === 'soft') ||
      (candidate.phase === chosen.phase && endOf(candidate) > endOf(chosen))
    ) {
      chosen = candidate;
    }
  }
  return chosen;
}

export async function activeMaintenanceWindow(
  options: { nowMs?: number; engineId?: string; load?: () => Promise<LoadedMaintenance> } = {},
): Promise<ActiveMaintenanceWindow | null> {
  try {
    const loaded = await (options.load ?? loadMaintenanceWindows)();
    if (!loaded.signed) return null;
    const active = selectActiveWindow(loaded, options.nowMs ?? Date.now(), options.engineId);
    versionFloor = Math.max(versionFloor, loaded.manifest.version);
    return active;
  } catch {
    return null;
  }
}

// ---- Schedules ----

/** 500, 1000, 1500 … ms (at most 10 s each) until their sum reaches the total. */
export function rampDelays(totalMs: number): number[] {
  const delays: number[] = [];
  let sum = 0;
  let next = 500;
  while (sum < totalMs) {
    const delay = Math.min(next, totalMs - sum);
    delays.push(delay);
    sum += delay;
    next = Math.min(next + 500, 10_000);
  }
  return delays;
}

export function maintenanceWaitTotal(active: ActiveMaintenanceWindow, now: number): number {
  if (active.phase === 'hard') {
    return Math.min(
      HARD_WAIT_MAX_MS,
      Math.max(HARD_WAIT_MIN_MS, active.hardNotAfterMs - now + MAINTENANCE_SLACK_MS),
    );
  }
  if (active.softNotAfterMs === null) return SOFT_WAIT_MAX_MS;
  return Math.min(
    SOFT_WAIT_MAX_MS,
    Math.max(SOFT_WAIT_MIN_MS, active.softNotAfterMs - now + MAINTENANCE_SLACK_MS),
  );
}

export function maintenanceRetryDelays(
  active: ActiveMaintenanceWindow | null,
  now: number,
  defaultDelays: number[] = rampDelays(DEFAULT_RETRY_TOTAL_MS),
): number[] {
  if (!active) return defaultDelays;
  const total = maintenanceWaitTotal(active, now);
  if (active.phase === 'hard') return rampDelays(total);
  const steps: number[] = [];
  for (let sum = 0; sum < total; sum += SOFT_STEP_MS)
    steps.push(Math.min(SOFT_STEP_MS, total - sum));
  return steps;
}

const RETRIED_ENGINE_REASONS = new Set(['epoch_unavailable', 'engine_unhealthy', 'verify_failed']);
const RETRIED_PLATFORM_REASONS = new Set(['gateway_hash_not_published', 'gateway_hash_updating']);

export function isMaintenanceRetryable(error: unknown): boolean {
  if (isEngineTrustError(error)) return RETRIED_ENGINE_REASONS.has(error.reason);
  if (isPlatformTrustError(error)) return RETRIED_PLATFORM_REASONS.has(error.reason);
  return false;
}

export interface MaintenanceRetryOptions {
  delaysMs?: number[];
  engineId?: string;
  onRetry?: (
    attempt: number,
    delayMs: number,
    error: unknown,
    info: { maintenance: ActiveMaintenanceWindow | null },
  ) => void;
  sleeper?: Sleeper;
  now?: () => number;
  load?: () => Promise<LoadedMaintenance>;
}

/** The operation, retried on passing trust failures along the maintenance-aware schedule. */
export async function withMaintenanceAwareRetry<T>(
  operation: () => Promise<T>,
  options: MaintenanceRetryOptions = {},
): Promise<T> {
  let maintenance: ActiveMaintenanceWindow | null = null;
  let delays = options.delaysMs;
  if (!delays) {
    const now = (options.now ?? Date.now)();
    maintenance = await activeMaintenanceWindow({
      nowMs: now,
      ...(options.engineId ? { engineId: options.engineId } : {}),
      ...(options.load ? { load: options.load } : {}),
    });
    delays = maintenanceRetryDelays(maintenance, now);
  }
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await operation();
    } catch (error) {
      if (attempt > delays.length || !isMaintenanceRetryable(error)) throw error;
      const delay = delays[attempt - 1]!;
      options.onRetry?.(attempt, delay, error, { maintenance });
      await sleepMs(delay, options.sleeper);
    }
  }
}

// ---- Banner ----

export function maintenanceBannerMessage(active: ActiveMaintenanceWindow): string {
  const message = trimmed(active.window.message);
  if (message !== '') {
    return active.phase === 'soft'
      ? `${message} Service may already be back — if this fails, maintenance may still be ongoing.`
      : message;
  }
  if (active.phase === 'soft') {
    return 'Planned maintenance may still be ongoing. If the service is back, chat will work; otherwise we will keep retrying every few minutes.';
  }
  switch (active.window.reason) {
    case 'gpu_handover':
      return 'Planned engine maintenance is in progress. Confidential chat is expected to be unavailable until the hard window ends.';
    case 'gateway_cutover':
      return 'Planned platform maintenance is in progress. Service is expected to be unavailable until the hard window ends.';
    default:
      return 'Planned maintenance is in progress. Service is expected to be unavailable until the hard window ends.';
  }
}
