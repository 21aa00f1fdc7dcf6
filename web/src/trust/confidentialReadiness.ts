// The readiness of confidential chat: before a confidential send the gateway's platform and the
// chosen engine must both be verified (`ensureEngineTrustForSend`), the user's "verify" action
// runs both checks in full (`confidentialTrust`), a timer re-verifies before the evidence ages
// out, and a revocation drops the trust in memory. The trust state lives here, outside React, so
// the chat turn, the screens and the timer all read the same thing.
import { logDiagnostic } from '@/diagnostics/diagnosticsLog';
import { gatewayBaseOf } from '@/chat/kivRequestSession';
import { getKivCryptoPort } from '@/chat/kivCryptoPort';
import { resolveApiBase } from '@/gateway/apiBase';
import { refreshSessionTokens } from '@/auth/session';
import {
  resolveLocale,
  translate,
  type TranslationKeyLike,
  type TranslationParams,
} from '@/locales/i18n';
import { isHostedWeb } from '@/shell/platform';
import { detectInAppBrowser, type InAppBrowserInfo } from '@/shell/hostedWeb/inAppBrowser';
import { fetchConfidentialEngines } from './confidentialEngines';
import { fetchEngineTrustBundle, invalidateCachedEngineTrustBundle } from './engineTrustBundle';
import { requireFreshEngineTrustForEncrypt } from './engineTrustGate';
import { decideEngineTrust, factsOf } from './engineTrustDecision';
import {
  EngineTrustError,
  isEngineTrustError,
  type EngineListEntry,
  type VerifiedEngineTrust,
} from './engineTrustRecords';
import { loadTrustChecks, type LoadedTrustChecks } from './loadTrustChecks';
import type { MaintenanceRetryOptions } from './maintenanceWindows';
import {
  clearVerifiedPlatform,
  isPlatformRecordFresh,
  isPlatformTrustError,
  isStoredPlatformStillValid,
  loadVerifiedPlatform,
  saveVerifiedPlatform,
  type VerifiedPlatform,
} from './platformRecord';
import {
  applyTrustRevocation,
  clearVerifiedEngineTrust,
  loadVerifiedEngineTrust,
  onEngineTrustRevoked,
  saveVerifiedEngineTrust,
} from './storedEngineTrust';
import { pageLocalStorage } from './trustBytes';
import { engineTrustFailureMessage, platformFailureMessage } from './trustFailureText';

export const REVOKED_TRUST_MESSAGE =
  'Cached engine trust was revoked by a signed allowlist update. Re-verify before sending.';
export const REVERIFY_FRACTION = 0.8;
export const EVIDENCE_WINDOW_MS = 86_400_000;

export type ReadinessResult = { ok: true } | { ok: false; message: string };

export interface ConfidentialTrustState {
  confidentialEngines: EngineListEntry[];
  confidentialEnginesError: string | null;
  confidentialVerifiedTrust: VerifiedEngineTrust | null;
  confidentialVerifiedPlatform: VerifiedPlatform | null;
  confidentialTrustError: string | null;
  confidentialTrustPending: boolean;
  confidentialTrustVerifying: boolean;
  /** True when the last change came from a verification run in this page, not from storage. */
  verifiedInThisPage: boolean;
  /** The engine confidential chat sends to (the first healthy one until the user picks). */
  selectedEngineId: string | null;
}

type Translate = (key: TranslationKeyLike, params?: TranslationParams) => string;

/** What the readiness flow needs from its surroundings; tests replace parts of it. */
export interface ReadinessEnvironment {
  gatewayBaseUrl: () => string;
  t: Translate;
  cryptoPortReady: () => Promise<boolean>;
  verifyEngine: (input: {
    gatewayBaseUrl: string;
    engineId: string;
    models: string[];
    onTrustFetchRetry?: (attempt: number) => void;
  }) => Promise<VerifiedEngineTrust>;
  fetchEngines: (gatewayBaseUrl: string) => Promise<EngineListEntry[]>;
  refreshSignIn: () => Promise<boolean>;
  retry: Omit<MaintenanceRetryOptions, 'engineId' | 'onRetry'>;
  now: () => number;
  /** The messenger app whose embedded browser shows the hosted web, else null. */
  inAppBrowser: () => InAppBrowserInfo | null;
  blockingAlert: (text: string) => void;
}

const defaultEnvironment: ReadinessEnvironment = {
  gatewayBaseUrl: () => gatewayBaseOf(resolveApiBase()),
  t: (key, params) => translate(resolveLocale(), key, params),
  cryptoPortReady: async () => (await getKivCryptoPort().catch(() => null)) !== null,
  verifyEngine: async (input) => {
    const port = await getKivCryptoPort();
    if (!port) throw new Error('confidential_crypto_unavailable');
    return port.verifyEngineTrust({ ...input, tlsClientCertSha256: '' });
  },
  fetchEngines: (base) => fetchConfidentialEngines(base),
  refreshSignIn: () => refreshSessionTokens(),
  retry: {},
  now: () => Date.now(),
  inAppBrowser: () => {
    if (!isHostedWeb()) return null;
    const found = detectInAppBrowser();
    return found.isInApp ? found : null;
  },
  blockingAlert: (text) => window.alert(text),
};

let env: ReadinessEnvironment = defaultEnvironment;

export function setReadinessEnvironment(overrides: Partial<ReadinessEnvironment> | null): void {
  env = overrides ? { ...defaultEnvironment, ...overrides } : defaultEnvironment;
}

// ---- State ----

/** Where the chosen engine is kept across restarts. */
export const CONFIDENTIAL_ENGINE_STORAGE_KEY = 'quorvel.confidentialEngineId';

function readChosenEngineId(): string | null {
  const id = pageLocalStorage()?.getItem(CONFIDENTIAL_ENGINE_STORAGE_KEY)?.trim() ?? '';
  return id === '' ? null : id;
}

function writeChosenEngineId(id: string | null): void {
  const storage = pageLocalStorage();
  if (!storage) return;
  if (id) storage.setItem(CONFIDENTIAL_ENGINE_STORAGE_KEY, id);
  else storage.removeItem(CONFIDENTIAL_ENGINE_STORAGE_KEY);
}

function initialState(): ConfidentialTrustState {
  // A restart starts from what was chosen and verified before it.
  const engineId = readChosenEngineId();
  return {
    confidentialEngines: [],
    confidentialEnginesError: null,
    confidentialVerifiedTrust: engineId ? loadVerifiedEngineTrust(engineId, env.now()) : null,
    confidentialVerifiedPlatform: loadVerifiedPlatform(),
    confidentialTrustError: null,
    confidentialTrustPending: false,
    confidentialTrustVerifying: false,
    verifiedInThisPage: false,
    selectedEngineId: engineId,
  };
}

let state: ConfidentialTrustState = initialState();
const listeners = new Set<() => void>();

export function confidentialTrustState(): ConfidentialTrustState {
  return state;
}

export function subscribeConfidentialTrust(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function update(patch: Partial<ConfidentialTrustState>): void {
  state = { ...state, ...patch };
  for (const listener of [...listeners]) listener();
}

/** A fresh page (tests). */
export function resetConfidentialTrustState(): void {
  state = initialState();
  for (const listener of [...listeners]) listener();
}

onEngineTrustRevoked((notice) => {
  if (!applyTrustRevocation(state.confidentialVerifiedTrust, notice).forceClear) return;
  update({
    confidentialVerifiedTrust: null,
    confidentialTrustPending: false,
    confidentialTrustError: REVOKED_TRUST_MESSAGE,
  });
});

// ---- Texts ----

function collapse(text: string, limit: number): string {
  const chars = Array.from(text.replace(/\s+/g, ' ').trim());
  return chars.length > limit ? `${chars.slice(0, limit).join('')}…` : chars.join('');
}

/** The text a trust failure shows the user. */
export function trustErrorText(error: unknown, t: Translate = env.t): string {
  if (isPlatformTrustError(error)) return platformFailureMessage(t, error.reason);
  if (isEngineTrustError(error)) return engineTrustFailureMessage(t, error.reason, error.message);
  return collapse(error instanceof Error ? error.message : String(error), 480);
}

export function reportTrustFailure(title: string, message: string): string {
  update({ confidentialTrustPending: false, confidentialTrustError: message });
  logDiagnostic('error', title, message);
  // A messenger's embedded browser often cannot run the checks at all: say where to go instead.
  const inApp = env.inAppBrowser();
  if (inApp) {
    const hint = env.t('hostedWeb.inAppTrustHint', { browser: inApp.suggestedBrowser });
    env.blockingAlert(`${title}\n\n${message}\n\n${hint}`);
  }
  return message;
}

export function clearConfidentialTrustError(): void {
  update({ confidentialTrustError: null, confidentialTrustPending: false });
}

export const dismissConfidentialTrustAlert = clearConfidentialTrustError;

// ---- Readiness ----

function summaryFor(engineId: string): VerifiedEngineTrust | null {
  const inMemory = state.confidentialVerifiedTrust;
  if (inMemory && inMemory.engineId === engineId) return inMemory;
  return loadVerifiedEngineTrust(engineId, env.now());
}

function platformRecord(): VerifiedPlatform | null {
  return state.confidentialVerifiedPlatform ?? loadVerifiedPlatform();
}

/** The engine counts as verified: the trust decision's "ready" use on its summary. */
function isSummaryReady(summary: VerifiedEngineTrust | null, engineId: string): boolean {
  return !!summary && decideEngineTrust('ready', factsOf(summary, env.now(), { engineId })).ok;
}

function isEngineTrustUsable(engineId: string, engines: EngineListEntry[]): boolean {
  if (engines.find((e) => e.engine_id === engineId)?.healthy === false) return false;
  return isSummaryReady(summaryFor(engineId), engineId);
}

export function isConfidentialEngineVerified(engineId: string): boolean {
  return isSummaryReady(summaryFor(engineId), engineId);
}

export function isConfidentialPlatformVerified(): boolean {
  return isPlatformRecordFresh(platformRecord(), env.now());
}

export function isTrustFreshForSend(engineId: string): boolean {
  return (
    isConfidentialPlatformVerified() && isEngineTrustUsable(engineId, state.confidentialEngines)
  );
}

export async function refreshConfidentialEngines(): Promise<EngineListEntry[]> {
  try {
    const engines = await env.fetchEngines(env.gatewayBaseUrl());
    // The chosen engine stays while the gateway lists it (or lists nothing); otherwise the first
    // healthy one is used until the user chooses, without being remembered.
    const kept =
      engines.length === 0 || engines.some((e) => e.engine_id === state.selectedEngineId);
    const first = engines.find((e) => e.healthy !== false) ?? engines[0];
    const engineId = kept ? state.selectedEngineId : (first?.engine_id ?? null);
    const held = state.confidentialVerifiedTrust;
    update({
      confidentialEngines: engines,
      confidentialEnginesError: null,
      selectedEngineId: engineId,
      confidentialVerifiedTrust:
        engineId === null || held?.engineId === engineId
          ? held
          : loadVerifiedEngineTrust(engineId, env.now()),
    });
    return engines;
  } catch (error) {
    update({ confidentialEnginesError: error instanceof Error ? error.message : String(error) });
    return state.confidentialEngines;
  }
}

/**
 * The engine confidential chat sends to, chosen in the settings or the model picker: kept across
 * restarts (a blank id forgets it), with its verified trust held when there is one.
 */
export function selectConfidentialEngine(engineId: string): void {
  const id = engineId.trim() === '' ? null : engineId.trim();
  writeChosenEngineId(id);
  if (id === state.selectedEngineId) return;
  const held = state.confidentialVerifiedTrust;
  update({
    selectedEngineId: id,
    confidentialVerifiedTrust: !id
      ? null
      : held?.engineId === id
        ? held
        : loadVerifiedEngineTrust(id, env.now()),
  });
}

/** Follows the chosen engine (the chat's model picker); returns the stop function. */
export function subscribeChosenEngine(listener: (engineId: string | null) => void): () => void {
  let last = state.selectedEngineId;
  return subscribeConfidentialTrust(() => {
    if (state.selectedEngineId === last) return;
    last = state.selectedEngineId;
    listener(last);
  });
}

function retryStatusText(error: unknown): string {
  if (isPlatformTrustError(error)) return platformFailureMessage(env.t, error.reason, true);
  if (isEngineTrustError(error)) return engineTrustFailureMessage(env.t, error.reason, null);
  return trustErrorText(error);
}

async function readyStep(
  checks: LoadedTrustChecks,
  engineId: string,
  engines: EngineListEntry[],
  onRetryStatus?: (text: string) => void,
): Promise<void> {
  const entry = engines.find((e) => e.engine_id === engineId);
  if (entry?.healthy === false) throw new EngineTrustError('engine_unhealthy');
  if (!(await env.cryptoPortReady())) throw new Error('confidential_crypto_unavailable');
  const base = env.gatewayBaseUrl();
  const platform = await checks.ensurePlatformTrust({
    gatewayBaseUrl: base,
    stored: platformRecord(),
    ...(env.retry.sleeper ? { sleeper: env.retry.sleeper } : {}),
    onRetry: (_attempt, reason) => {
      const text = platformFailureMessage(env.t, reason, true);
      update({ confidentialTrustPending: true, confidentialTrustError: text });
      onRetryStatus?.(text);
    },
  });
  saveVerifiedPlatform(platform);
  update({
    confidentialVerifiedPlatform: platform,
    confidentialTrustPending: false,
    confidentialTrustError: null,
  });
  const models = entry?.models ?? [];
  const known = summaryFor(engineId);
  // An engine without trust is verified in full; one with trust goes through the seal gate's
  // decision (re-use, roll, or verify again).
  const summary = known
    ? (await requireFreshEngineTrustForEncrypt(base, engineId, known, { models })).summary
    : await env.verifyEngine({ gatewayBaseUrl: base, engineId, models });
  saveVerifiedEngineTrust(summary);
  update({
    confidentialVerifiedTrust: summary,
    confidentialTrustError: null,
    verifiedInThisPage: true,
  });
}

function isManifestNotFound(error: unknown): boolean {
  const message = error instanceof Error ? error.message : String(error);
  return /platform_manifest_fetch_failed:\s*HTTP\s*404/.test(message);
}

function failureResult(error: unknown): ReadinessResult {
  const message =
    error instanceof Error && error.message === 'confidential_crypto_unavailable'
      ? reportTrustFailure(
          env.t('alert.confidentialCryptoTitle'),
          env.t('alert.confidentialCryptoBody'),
        )
      : reportTrustFailure(
          env.t(
            isPlatformTrustError(error)
              ? 'alert.platformTrustFailedTitle'
              : 'alert.engineTrustFailedTitle',
          ),
          trustErrorText(error),
        );
  return { ok: false, message };
}

export interface ReadinessOptions {
  engines?: EngineListEntry[];
  skipEngineRefresh?: boolean;
  onRetryStatus?: (text: string) => void;
}

/**
 * What the chat turn calls before a confidential send: {ok: true} when the gateway platform and
 * the engine are verified (re-using fresh trust after one cheap build check), else
 * {ok: false, message} with the text to show. It never throws.
 */
export function ensureEngineTrustForSend(
  engineId: string,
  options: ReadinessOptions = {},
): Promise<ReadinessResult> {
  // One run per engine at a time: whoever asks meanwhile (a send, the introduction, the help
  // sheet, the timer) shares it and hears its retry texts.
  const running = runsInFlight.get(engineId);
  if (running) {
    if (options.onRetryStatus) running.listeners.add(options.onRetryStatus);
    return running.result;
  }
  const listeners = new Set<(text: string) => void>();
  if (options.onRetryStatus) listeners.add(options.onRetryStatus);
  const result = runReadiness(engineId, {
    ...options,
    onRetryStatus: (text) => {
      for (const listener of [...listeners]) listener(text);
    },
  }).finally(() => runsInFlight.delete(engineId));
  runsInFlight.set(engineId, { result, listeners });
  return result;
}

const runsInFlight = new Map<
  string,
  { result: Promise<ReadinessResult>; listeners: Set<(text: string) => void> }
>();

async function runReadiness(engineId: string, options: ReadinessOptions): Promise<ReadinessResult> {
  const base = env.gatewayBaseUrl();
  const fastPath = !options.engines && !options.skipEngineRefresh && isTrustFreshForSend(engineId);
  if (fastPath && (await env.cryptoPortReady())) {
    if (
      (await isStoredPlatformStillValid(base, platformRecord(), env.now())) &&
      isEngineTrustUsable(engineId, state.confidentialEngines)
    ) {
      return { ok: true };
    }
  }
  let engines: EngineListEntry[];
  if (options.engines) engines = options.engines;
  else if (options.skipEngineRefresh) engines = state.confidentialEngines;
  else engines = await refreshConfidentialEngines();
  if (engines.find((e) => e.engine_id === engineId)?.healthy === false) {
    return {
      ok: false,
      message: reportTrustFailure(
        env.t('alert.engineTrustFailedTitle'),
        env.t('confidential.trustError.engineUnhealthy'),
      ),
    };
  }
  if (!(await env.cryptoPortReady()))
    return failureResult(new Error('confidential_crypto_unavailable'));
  if (
    !fastPath &&
    isTrustFreshForSend(engineId) &&
    isEngineTrustUsable(engineId, engines) &&
    (await isStoredPlatformStillValid(base, platformRecord(), env.now()))
  ) {
    return { ok: true };
  }
  // The screens show the check running while a send waits for it.
  update({ confidentialTrustVerifying: true });
  try {
    const checks = await loadTrustChecks();
    try {
      await checks.withMaintenanceAwareRetry(
        () => readyStep(checks, engineId, engines, options.onRetryStatus),
        {
          ...env.retry,
          engineId,
          onRetry: (_attempt, _delay, error) => {
            const text = retryStatusText(error);
            update({ confidentialTrustPending: true });
            options.onRetryStatus?.(text);
          },
        },
      );
    } catch (error) {
      if (!isManifestNotFound(error)) throw error;
      clearVerifiedPlatform();
      update({ confidentialVerifiedPlatform: null });
      if (!(await env.refreshSignIn())) throw error;
      options.onRetryStatus?.(env.t('confidential.platformError.manifest_fetch_failed'));
      await readyStep(checks, engineId, engines, options.onRetryStatus);
    }
    return { ok: true };
  } catch (error) {
    return failureResult(error);
  } finally {
    update({ confidentialTrustVerifying: false });
  }
}

/** The explicit "verify" action: platform and engine verified in full. */
export async function confidentialTrust(engineId: string | null): Promise<boolean> {
  update({
    confidentialTrustError: null,
    confidentialTrustPending: false,
    confidentialTrustVerifying: true,
  });
  try {
    if (!(await env.cryptoPortReady())) {
      reportTrustFailure(
        env.t('alert.confidentialCryptoTitle'),
        env.t('alert.confidentialCryptoBody'),
      );
      return false;
    }
    const base = env.gatewayBaseUrl();
    const checks = await loadTrustChecks();
    const platform = await checks.verifyPlatformTrust({
      gatewayBaseUrl: base,
      ...(env.retry.sleeper ? { sleeper: env.retry.sleeper } : {}),
      onRetry: (_attempt, reason) =>
        update({
          confidentialTrustPending: true,
          confidentialTrustError: platformFailureMessage(env.t, reason, true),
        }),
    });
    saveVerifiedPlatform(platform);
    update({
      confidentialVerifiedPlatform: platform,
      confidentialTrustPending: false,
      confidentialTrustError: null,
    });
    if (!engineId) return true;
    const engines = await refreshConfidentialEngines();
    const entry = engines.find((e) => e.engine_id === engineId);
    if (entry?.healthy === false) {
      update({ confidentialTrustError: env.t('confidential.trustError.engineUnhealthy') });
      return false;
    }
    invalidateCachedEngineTrustBundle(base, engineId);
    const stored = summaryFor(engineId);
    if (stored && !isSummaryReady(stored, engineId)) {
      clearVerifiedEngineTrust(engineId);
      if (state.confidentialVerifiedTrust?.engineId === engineId)
        update({ confidentialVerifiedTrust: null });
    }
    const summary = await env.verifyEngine({
      gatewayBaseUrl: base,
      engineId,
      models: entry?.models ?? [],
      onTrustFetchRetry: () =>
        update({ confidentialTrustPending: true, confidentialTrustError: null }),
    });
    saveVerifiedEngineTrust(summary);
    update({
      confidentialVerifiedTrust: summary,
      confidentialTrustPending: false,
      confidentialTrustError: null,
      verifiedInThisPage: true,
    });
    return true;
  } catch (error) {
    const text = trustErrorText(error);
    update({ confidentialTrustPending: false, confidentialTrustError: text });
    logDiagnostic(
      'error',
      env.t(
        isPlatformTrustError(error)
          ? 'alert.platformTrustFailedTitle'
          : 'alert.engineTrustFailedTitle',
      ),
      text,
    );
    return false;
  } finally {
    update({ confidentialTrustVerifying: false });
  }
}

export function clearConfidentialVerificationResults(engineId: string | null): void {
  clearVerifiedPlatform();
  const patch: Partial<ConfidentialTrustState> = {
    confidentialTrustError: null,
    confidentialTrustPending: false,
    confidentialVerifiedPlatform: null,
  };
  if (engineId) {
    clearVerifiedEngineTrust(engineId);
    if (state.confidentialVerifiedTrust?.engineId === engineId)
      patch.confidentialVerifiedTrust = null;
  } else {
    patch.confidentialVerifiedTrust = null;
  }
  update(patch);
}

// ---- Warm-up and sign-out ----

/**
 * Readies a first send while the user types: the crypto port is created and the engine's trust
 * bundle fetched into its short cache (errors are left to the send, which fetches again).
 */
export async function warmConfidentialEngine(engineId: string): Promise<void> {
  if (!(await env.cryptoPortReady())) return;
  await fetchEngineTrustBundle(env.gatewayBaseUrl(), engineId).catch(() => undefined);
}

/**
 * Signing out forgets what was verified: the next account starts from a fresh check, and no
 * screen goes on saying verified.
 */
export function forgetConfidentialTrust(): void {
  clearVerifiedPlatform();
  clearVerifiedEngineTrust();
  update({
    confidentialVerifiedTrust: null,
    confidentialVerifiedPlatform: null,
    confidentialTrustError: null,
    confidentialTrustPending: false,
    verifiedInThisPage: false,
  });
}

// ---- Scheduled re-verification ----

/** When the next re-verification falls due: 80 % of the evidence window after the older check. */
export function reverificationDueAt(engineId: string): number | null {
  const times = [platformRecord()?.verifiedAt, summaryFor(engineId)?.verifiedAt].filter(
    (v): v is number => typeof v === 'number',
  );
  if (times.length === 0) return null;
  return Math.min(...times) + REVERIFY_FRACTION * EVIDENCE_WINDOW_MS;
}

/**
 * Re-verifies the engine when its trust falls due, only while the page is visible and one run at a
 * time; returns the stop function. The page becoming visible checks again.
 */
export function scheduleTrustReverification(engineId: string): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running = false;
  let stopped = false;
  const hidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';
  const arm = () => {
    if (stopped) return;
    if (timer) clearTimeout(timer);
    const due = reverificationDueAt(engineId);
    if (due === null) return;
    timer = setTimeout(check, Math.max(0, Math.min(due - env.now(), 2_147_000_000)));
  };
  const check = () => {
    const due = reverificationDueAt(engineId);
    if (stopped || running || hidden() || due === null || due > env.now()) {
      arm();
      return;
    }
    running = true;
    void ensureEngineTrustForSend(engineId, { skipEngineRefresh: true }).finally(() => {
      running = false;
      arm();
    });
  };
  const onVisible = () => {
    if (!hidden()) check();
  };
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', onVisible);
  arm();
  return () => {
    stopped = true;
    if (timer) clearTimeout(timer);
    if (typeof document !== 'undefined')
      document.removeEventListener('visibilitychange', onVisible);
  };
}
