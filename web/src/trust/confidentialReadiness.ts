// The readiness of confidential chat: before a confidential send the gateway's platform and the
// chosen engine must both be verified (`ensureEngineTrustForSend`), the user's "verify" action
// runs both checks in full (`confidentialTrust`), and a timer re-verifies before the evidence ages
// out. They report into the trust state (confidentialTrustState), which the chat turn, the
// screens and the timer all read; this module loads with the send path or when the page is idle.
import { logDiagnostic } from '@/diagnostics/diagnosticsLog';
import { gatewayBaseOf } from '@/channel/kivRequestSession';
import { getKivCryptoPort } from '@/channel/kivCryptoPort';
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
import {
  EngineTrustError,
  isEngineTrustError,
  type EngineListEntry,
  type VerifiedEngineTrust,
} from './engineTrustRecords';
import { loadTrustChecks, type LoadedTrustChecks } from './loadTrustChecks';
import type { MaintenanceRetryOptions } from './maintenanceWindows';
import { isStoredPlatformStillValid } from './platformAttestation';
import {
  clearVerifiedPlatform,
  isPlatformTrustError,
  saveVerifiedPlatform,
} from './platformRecord';
import {
  clearVerifiedEngineTrust,
  loadVerifiedEngineTrust,
  saveVerifiedEngineTrust,
} from './storedEngineTrust';
import {
  confidentialTrustState,
  heldEngineTrust,
  heldPlatform,
  isEngineTrustUsable,
  isSummaryReady,
  isTrustFreshForSend,
  reverificationDueAt,
  setConfidentialTrustClock,
  updateConfidentialTrust,
} from './confidentialTrustState';
import {
  engineTrustFailureMessage,
  isUnreachableFailure,
  platformFailureMessage,
  trustFailureTextOf,
  UNREACHABLE_REASON,
} from './trustFailureText';
import { isTransportFailure } from './trustHttp';
import { startReverification } from './trustReverification';

export * from './confidentialTrustState';
export { isUnreachableFailure } from './trustFailureText';

/** A failure says whether the gateway gave no answer (a network fault, no check ran). */
export type ReadinessResult = { ok: true } | { ok: false; message: string; unreachable?: true };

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
  setConfidentialTrustClock(overrides?.now ?? null);
}

// ---- Texts ----

/** The text a trust failure shows the user. */
export function trustErrorText(error: unknown, t: Translate = env.t): string {
  return trustFailureTextOf(error, t);
}

export function reportTrustFailure(
  title: string,
  message: string,
  alert = true,
  unreachable = false,
): string {
  updateConfidentialTrust({
    confidentialTrustPending: false,
    confidentialTrustError: message,
    confidentialTrustUnreachable: unreachable,
  });
  logDiagnostic('error', title, message);
  // A messenger's embedded browser often cannot run the checks at all: say where to go instead.
  // A check the user did not start (the scheduled one) never blocks the page with an alert.
  const inApp = alert ? env.inAppBrowser() : null;
  if (inApp) {
    const hint = env.t('hostedWeb.inAppTrustHint', { browser: inApp.suggestedBrowser });
    env.blockingAlert(`${title}\n\n${message}\n\n${hint}`);
  }
  return message;
}

// ---- Readiness ----

export async function refreshConfidentialEngines(): Promise<EngineListEntry[]> {
  try {
    const engines = await env.fetchEngines(env.gatewayBaseUrl());
    // The chosen engine stays while the gateway lists it (or lists nothing); otherwise the first
    // healthy one is used until the user chooses, without being remembered.
    const kept =
      engines.length === 0 ||
      engines.some((e) => e.engine_id === confidentialTrustState().selectedEngineId);
    const first = engines.find((e) => e.healthy !== false) ?? engines[0];
    const engineId = kept ? confidentialTrustState().selectedEngineId : (first?.engine_id ?? null);
    const held = confidentialTrustState().confidentialVerifiedTrust;
    updateConfidentialTrust({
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
    updateConfidentialTrust({
      confidentialEnginesError: isTransportFailure(error)
        ? env.t('confidential.enginesUnreachable')
        : error instanceof Error
          ? error.message
          : String(error),
    });
    return confidentialTrustState().confidentialEngines;
  }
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
  renew = false,
): Promise<void> {
  const entry = engines.find((e) => e.engine_id === engineId);
  if (entry?.healthy === false) throw new EngineTrustError('engine_unhealthy');
  if (!(await env.cryptoPortReady())) throw new Error('confidential_crypto_unavailable');
  const base = env.gatewayBaseUrl();
  const platformOptions = {
    gatewayBaseUrl: base,
    ...(env.retry.sleeper ? { sleeper: env.retry.sleeper } : {}),
    onRetry: (_attempt: number, reason: string) => {
      const text = platformFailureMessage(env.t, reason, true);
      updateConfidentialTrust({
        confidentialTrustPending: true,
        confidentialTrustError: text,
        confidentialTrustUnreachable: reason === UNREACHABLE_REASON,
      });
      onRetryStatus?.(text);
    },
  };
  // Renewing evidence verifies in full: re-using a stored record would leave its age as it was.
  const platform = renew
    ? await checks.verifyPlatformTrust(platformOptions)
    : await checks.ensurePlatformTrust({ ...platformOptions, stored: heldPlatform() });
  saveVerifiedPlatform(platform);
  updateConfidentialTrust({
    confidentialVerifiedPlatform: platform,
    confidentialTrustPending: false,
    confidentialTrustError: null,
  });
  const models = entry?.models ?? [];
  const known = renew ? null : heldEngineTrust(engineId);
  if (renew) invalidateCachedEngineTrustBundle(base, engineId);
  // An engine without trust (or whose evidence is renewed) is verified in full; one with trust
  // goes through the seal gate's decision (re-use, roll, or verify again).
  const summary = known
    ? (await requireFreshEngineTrustForEncrypt(base, engineId, known, { models })).summary
    : await env.verifyEngine({ gatewayBaseUrl: base, engineId, models });
  saveVerifiedEngineTrust(summary);
  updateConfidentialTrust({
    confidentialVerifiedTrust: summary,
    confidentialTrustError: null,
    verifiedInThisPage: true,
  });
}

function isManifestNotFound(error: unknown): boolean {
  const message = error instanceof Error ? error.message : String(error);
  return /platform_manifest_fetch_failed:\s*HTTP\s*404/.test(message);
}

/** The title of a failed trust step: a network fault is not called a failed check. */
function failureTitle(error: unknown): string {
  if (isUnreachableFailure(error)) return env.t('alert.gatewayUnreachableTitle');
  return env.t(
    isPlatformTrustError(error) ? 'alert.platformTrustFailedTitle' : 'alert.engineTrustFailedTitle',
  );
}

function failureResult(error: unknown, alert: boolean): ReadinessResult {
  const message =
    error instanceof Error && error.message === 'confidential_crypto_unavailable'
      ? reportTrustFailure(
          env.t('alert.confidentialCryptoTitle'),
          env.t('alert.confidentialCryptoBody'),
          alert,
        )
      : reportTrustFailure(
          failureTitle(error),
          trustErrorText(error),
          alert,
          isUnreachableFailure(error),
        );
  return isUnreachableFailure(error)
    ? { ok: false, message, unreachable: true }
    : { ok: false, message };
}

/**
 * A step that passed: the gateway answered and trust holds, so an earlier failure's banner and
 * badge go, and an engine list that could not load is asked for again.
 */
function passed(): ReadinessResult {
  const current = confidentialTrustState();
  if (current.confidentialTrustError !== null || current.confidentialTrustPending)
    updateConfidentialTrust({ confidentialTrustError: null, confidentialTrustPending: false });
  if (current.confidentialEnginesError !== null) void refreshConfidentialEngines();
  return { ok: true };
}

export interface ReadinessOptions {
  engines?: EngineListEntry[];
  skipEngineRefresh?: boolean;
  onRetryStatus?: (text: string) => void;
  /**
   * The scheduled re-check: platform and engine are verified in full so their evidence is
   * renewed (a still-fresh record is not enough), and a failure raises no blocking alert.
   */
  renew?: boolean;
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
  const renew = options.renew === true;
  const fastPath =
    !renew && !options.engines && !options.skipEngineRefresh && isTrustFreshForSend(engineId);
  if (fastPath && (await env.cryptoPortReady())) {
    if (
      (await isStoredPlatformStillValid(base, heldPlatform(), env.now())) &&
      isEngineTrustUsable(engineId, confidentialTrustState().confidentialEngines)
    ) {
      return passed();
    }
  }
  let engines: EngineListEntry[];
  if (options.engines) engines = options.engines;
  else if (options.skipEngineRefresh) engines = confidentialTrustState().confidentialEngines;
  else engines = await refreshConfidentialEngines();
  if (engines.find((e) => e.engine_id === engineId)?.healthy === false) {
    return {
      ok: false,
      message: reportTrustFailure(
        env.t('alert.engineTrustFailedTitle'),
        env.t('confidential.trustError.engineUnhealthy'),
        !renew,
      ),
    };
  }
  if (!(await env.cryptoPortReady()))
    return failureResult(new Error('confidential_crypto_unavailable'), !renew);
  if (
    !renew &&
    !fastPath &&
    isTrustFreshForSend(engineId) &&
    isEngineTrustUsable(engineId, engines) &&
    (await isStoredPlatformStillValid(base, heldPlatform(), env.now()))
  ) {
    return passed();
  }
  // The screens show the check running while a send waits for it.
  updateConfidentialTrust({ confidentialTrustVerifying: true });
  try {
    const checks = await loadTrustChecks();
    try {
      await checks.withMaintenanceAwareRetry(
        () => readyStep(checks, engineId, engines, options.onRetryStatus, renew),
        {
          ...env.retry,
          engineId,
          onRetry: (_attempt, _delay, error) => {
            const text = retryStatusText(error);
            updateConfidentialTrust({ confidentialTrustPending: true });
            options.onRetryStatus?.(text);
          },
        },
      );
    } catch (error) {
      if (!isManifestNotFound(error)) throw error;
      clearVerifiedPlatform();
      updateConfidentialTrust({ confidentialVerifiedPlatform: null });
      if (!(await env.refreshSignIn())) throw error;
      options.onRetryStatus?.(env.t('confidential.platformError.manifest_fetch_failed'));
      await readyStep(checks, engineId, engines, options.onRetryStatus, renew);
    }
    return passed();
  } catch (error) {
    // A bundle that failed (or never came) is not kept for the next try to fail on again.
    invalidateCachedEngineTrustBundle(base, engineId);
    return failureResult(error, !renew);
  } finally {
    updateConfidentialTrust({ confidentialTrustVerifying: false });
  }
}

/** The explicit "verify" action: platform and engine verified in full. */
export async function confidentialTrust(engineId: string | null): Promise<boolean> {
  updateConfidentialTrust({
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
        updateConfidentialTrust({
          confidentialTrustPending: true,
          confidentialTrustError: platformFailureMessage(env.t, reason, true),
          confidentialTrustUnreachable: reason === UNREACHABLE_REASON,
        }),
    });
    saveVerifiedPlatform(platform);
    updateConfidentialTrust({
      confidentialVerifiedPlatform: platform,
      confidentialTrustPending: false,
      confidentialTrustError: null,
    });
    if (!engineId) return true;
    const engines = await refreshConfidentialEngines();
    const entry = engines.find((e) => e.engine_id === engineId);
    if (entry?.healthy === false) {
      updateConfidentialTrust({
        confidentialTrustError: env.t('confidential.trustError.engineUnhealthy'),
      });
      return false;
    }
    invalidateCachedEngineTrustBundle(base, engineId);
    const stored = heldEngineTrust(engineId);
    if (stored && !isSummaryReady(stored, engineId)) {
      clearVerifiedEngineTrust(engineId);
      if (confidentialTrustState().confidentialVerifiedTrust?.engineId === engineId)
        updateConfidentialTrust({ confidentialVerifiedTrust: null });
    }
    const summary = await env.verifyEngine({
      gatewayBaseUrl: base,
      engineId,
      models: entry?.models ?? [],
      onTrustFetchRetry: () =>
        updateConfidentialTrust({ confidentialTrustPending: true, confidentialTrustError: null }),
    });
    saveVerifiedEngineTrust(summary);
    updateConfidentialTrust({
      confidentialVerifiedTrust: summary,
      confidentialTrustPending: false,
      confidentialTrustError: null,
      verifiedInThisPage: true,
    });
    return true;
  } catch (error) {
    const text = trustErrorText(error);
    updateConfidentialTrust({
      confidentialTrustPending: false,
      confidentialTrustError: text,
      confidentialTrustUnreachable: isUnreachableFailure(error),
    });
    logDiagnostic('error', failureTitle(error), text);
    return false;
  } finally {
    updateConfidentialTrust({ confidentialTrustVerifying: false });
  }
}

// ---- Warm-up ----

/**
 * Readies a first send while the user types: the crypto port is created and the engine's trust
 * bundle fetched into its short cache (errors are left to the send, which fetches again).
 */
export async function warmConfidentialEngine(engineId: string): Promise<void> {
  if (!(await env.cryptoPortReady())) return;
  await fetchEngineTrustBundle(env.gatewayBaseUrl(), engineId).catch(() => undefined);
}

// ---- Scheduled re-verification ----

/**
 * Re-verifies the engine and the gateway platform in full when their evidence falls due, while the
 * page is visible and one run at a time, backing off while runs fail; returns the stop function.
 */
export function scheduleTrustReverification(engineId: string): () => void {
  return startReverification({
    dueAt: () => reverificationDueAt(engineId),
    renew: () => ensureEngineTrustForSend(engineId, { skipEngineRefresh: true, renew: true }),
    now: () => env.now(),
  });
}
