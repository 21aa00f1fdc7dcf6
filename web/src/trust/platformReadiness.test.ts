// Gateway platform trust, the platform-binaries fallbacks, the readiness step of a confidential
// send and the signed maintenance list, against the local development gateway (a child process
// on a loopback port) with its platform and maintenance fault switches.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setKivRequestSession } from '@/channel/kivRequestSession';
import { readDiagnosticsEntries } from '@/diagnostics/diagnosticsLog';
import {
  confidentialTrust,
  confidentialTrustState,
  ensureEngineTrustForSend,
  resetConfidentialTrustState,
  setReadinessEnvironment,
} from './confidentialReadiness';
import {
  armFault,
  signInTestUser,
  startDevServerProcess,
  type DevServerProcess,
} from './devServerProcess';
import { invalidateCachedEngineTrustBundle } from './engineTrustBundle';
import { verifyEngineTrustClient } from './engineTrustGate';
import { fetchEngineTrustBundle } from './engineTrustBundle';
import { invalidateGoldenDigestsLoadCache } from './goldenDigests';
import {
  activeMaintenanceWindow,
  maintenanceRetryDelays,
  resetMaintenanceVersionFloor,
} from './maintenanceWindows';
import {
  loadPlatformBinariesManifest,
  PLATFORM_BINARIES_EPOCH_FLOOR_KEY,
} from './platformBinaries';
import {
  ensurePlatformTrust,
  PlatformTrustError,
  verifyPlatformTrust,
  VERIFIED_PLATFORM_STORAGE_KEY,
} from './platformTrust';
import { loadVerifiedEngineTrust } from './storedEngineTrust';
import { setTrustChecksLoader, TRUST_CHECKS_UNAVAILABLE } from './loadTrustChecks';
import { setTrustFetch } from './trustHttp';

let server: DevServerProcess;
let requests: string[] = [];
let failManifest: number | null = null;
/** Holds the next manifest request until the promise settles; `arrived` settles when it comes. */
let manifestHold: { until: Promise<void>; arrived: () => void } | null = null;
const noWait = () => Promise.resolve();

beforeAll(async () => {
  server = await startDevServerProcess();
  const token = await signInTestUser(server.url);
  setKivRequestSession({
    clientVersionHeaders: () => ({}),
    accessToken: () => Promise.resolve(token),
    csrfToken: () => null,
  });
  // Only the loopback gateway is reachable; the code host and web site fail at once.
  setTrustFetch(async (input, init) => {
    if (!input.startsWith(server.url)) throw new TypeError('offline');
    requests.push(new URL(input).pathname);
    if (failManifest !== null && input.includes('/platform/binaries/manifest')) {
      return new Response('', { status: failManifest });
    }
    if (manifestHold && input.includes('/platform/binaries/manifest')) {
      const hold = manifestHold;
      manifestHold = null;
      hold.arrived();
      await hold.until;
    }
    return fetch(input, init);
  });
}, 60_000);

afterAll(async () => {
  setTrustFetch(null);
  setKivRequestSession(null);
  setReadinessEnvironment(null);
  await server?.close();
});

beforeEach(() => {
  window.__QUORVEL_HOST_SETTINGS__ = {
    apiBase: server.url,
    release: false,
    requireLocalQuote: false,
    developmentMockQuoteKey: server.trust.mockQuoteKey,
    platformBinariesKeyHex: server.trust.platformBinariesPublicKeyHex,
  };
  localStorage.clear();
  invalidateCachedEngineTrustBundle(server.url, server.engineId);
  invalidateGoldenDigestsLoadCache();
  resetMaintenanceVersionFloor();
  requests = [];
  failManifest = null;
  manifestHold = null;
  useEnvironment();
  resetConfidentialTrustState();
});

/** The readiness flow on this gateway, with the page's own engine verification and no waits. */
function useEnvironment(overrides: Parameters<typeof setReadinessEnvironment>[0] = {}): void {
  setReadinessEnvironment({
    gatewayBaseUrl: () => server.url,
    cryptoPortReady: () => Promise.resolve(true),
    verifyEngine: async ({ gatewayBaseUrl, engineId, models }) =>
      verifyEngineTrustClient({
        bundle: await fetchEngineTrustBundle(gatewayBaseUrl, engineId),
        gatewayBaseUrl,
        models,
        skipTlsCertBinding: true,
      }),
    refreshSignIn: () => Promise.resolve(true),
    retry: { delaysMs: [], sleeper: noWait },
    ...overrides,
  });
}

describe('gateway platform trust', () => {
  it('verifies the development gateway and logs it', async () => {
    const record = await verifyPlatformTrust({ gatewayBaseUrl: server.url });
    expect(record).toMatchObject({
      gatewayId: 'quorvel-devserver-gateway',
      policyId: 'quorvel-devserver-policy-v1',
      cpuKind: 'tdx',
      gatewayReleaseSource: 'active',
      manifestUrl: `${server.url}/v1/platform/binaries/manifest`,
    });
    expect(record.gatewayBinarySha256).toMatch(/^[0-9a-f]{64}$/);
    const lines = readDiagnosticsEntries().map((e) => e.message);
    expect(lines).toContain('security.platform_trust_verified');
  });

  it('retries an unpublished build every 3 s and succeeds on the 11th attempt', async () => {
    await armFault(server.url, 'gateway_unpublished', '/v1/platform/attestation', 10);
    const retries: [number, string][] = [];
    const record = await verifyPlatformTrust({
      gatewayBaseUrl: server.url,
      sleeper: noWait,
      onRetry: (attempt, reason) => retries.push([attempt, reason]),
    });
    expect(record.gatewayReleaseSource).toBe('active');
    expect(retries).toHaveLength(10);
    expect(retries[9]).toEqual([10, 'gateway_hash_not_published']);
  });

  it('after 30 unpublished attempts reports the gateway as updating', async () => {
    await armFault(server.url, 'gateway_unpublished', '/v1/platform/attestation', 30);
    const waits: number[] = [];
    const failure = await verifyPlatformTrust({
      gatewayBaseUrl: server.url,
      sleeper: (ms) => {
        waits.push(ms);
        return Promise.resolve();
      },
    }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(PlatformTrustError);
    expect((failure as PlatformTrustError).reason).toBe('gateway_hash_updating');
    expect((failure as PlatformTrustError).message).toMatch(
      /^Hash [0-9a-f]{16}… is not in manifest/,
    );
    expect(waits).toEqual(Array(29).fill(3000));
  });

  it.each([
    ['another nonce echoed', 'platform_nonce', 'attestation_failed', 'challenge_nonce_mismatch'],
  ])('%s fails at once', async (_name, fault, reason, message) => {
    await armFault(server.url, fault, '/v1/platform/attestation', 1);
    const failure = (await verifyPlatformTrust({ gatewayBaseUrl: server.url }).catch(
      (e: unknown) => e,
    )) as PlatformTrustError;
    expect([failure.reason, failure.message]).toEqual([reason, message]);
  });

  it('re-uses a stored record of the same build after one attestation request', async () => {
    const record = await verifyPlatformTrust({ gatewayBaseUrl: server.url });
    const dayAgo = { ...record, verifiedAt: Date.now() - 23 * 3_600_000 };
    requests = [];
    expect(await ensurePlatformTrust({ gatewayBaseUrl: server.url, stored: dayAgo })).toBe(dayAgo);
    expect(requests).toEqual(['/v1/platform/attestation']);
    // A changed build means a full verification, and the stored record is dropped.
    localStorage.setItem(VERIFIED_PLATFORM_STORAGE_KEY, JSON.stringify(dayAgo));
    await armFault(server.url, 'gateway_unpublished', '/v1/platform/attestation', 1);
    const fresh = await ensurePlatformTrust({ gatewayBaseUrl: server.url, stored: dayAgo });
    expect(fresh.verifiedAt).toBeGreaterThan(dayAgo.verifiedAt);
    expect(localStorage.getItem(VERIFIED_PLATFORM_STORAGE_KEY)).toBeNull();
  });
});

describe('platform-binaries fallbacks', () => {
  it.each([
    ['gateway down, inside the shell', 503, true, 'platform_manifest_signature_unverified_bundled'],
    ['gateway down, no fallback', 503, false, 'platform_manifest_fetch_failed: HTTP 503'],
    ['gateway 404', 404, false, 'platform_manifest_fetch_failed: HTTP 404'],
  ])('%s', async (_name, status, preferBundledFallback, message) => {
    failManifest = status;
    await expect(
      loadPlatformBinariesManifest({ gatewayBaseUrl: server.url, preferBundledFallback }),
    ).rejects.toThrow(message);
  });

  it('accepts the embedded copy only where unsigned lists are allowed and no floor is stored', async () => {
    failManifest = 503;
    const manifest = await loadPlatformBinariesManifest({
      gatewayBaseUrl: server.url,
      preferBundledFallback: true,
      requireSignature: false,
    });
    expect(manifest.epoch).toBe(90);
    expect(manifest.components.gateway.active?.[0]?.goldenVersions).toEqual([
      'gateway-app-0.29.3',
      'gateway-app-0.29.3-major',
    ]);
    localStorage.setItem(PLATFORM_BINARIES_EPOCH_FLOOR_KEY, '1');
    await expect(
      loadPlatformBinariesManifest({
        gatewayBaseUrl: server.url,
        preferBundledFallback: true,
        requireSignature: false,
      }),
    ).rejects.toThrow('platform_manifest_signature_unverified_bundled');
  });
});

describe('the manifest age prune', () => {
  it('keeps engine trust verified while the manifest was being fetched', async () => {
    // Two trust checks overlap (a second readiness run while the first still fetches the
    // manifest): the slow one's prune must not take the other's fresh verification for one from
    // the future and drop it under a request that was just sealed to it.
    let release = () => undefined as void;
    let arrived = () => undefined as void;
    const held = new Promise<void>((resolve) => (arrived = resolve));
    manifestHold = { until: new Promise<void>((resolve) => (release = resolve)), arrived };
    const slow = loadPlatformBinariesManifest({ gatewayBaseUrl: server.url });
    await held;
    expect(await ensureEngineTrustForSend(server.engineId)).toEqual({ ok: true });
    const verified = loadVerifiedEngineTrust(server.engineId);
    expect(verified?.engineId).toBe(server.engineId);
    release();
    await slow;
    expect(loadVerifiedEngineTrust(server.engineId)?.verifiedAt).toBe(verified?.verifiedAt);
    expect(confidentialTrustState().confidentialVerifiedTrust?.engineId).toBe(server.engineId);
  });
});

describe('readiness of a confidential send', () => {
  it('verifies platform and engine before the first send, then takes the fast path', async () => {
    expect(await ensureEngineTrustForSend(server.engineId)).toEqual({ ok: true });
    const state = confidentialTrustState();
    expect(state.confidentialVerifiedPlatform?.gatewayId).toBe('quorvel-devserver-gateway');
    expect(state.confidentialVerifiedTrust?.engineId).toBe(server.engineId);
    expect(state.confidentialTrustError).toBeNull();
    requests = [];
    expect(await ensureEngineTrustForSend(server.engineId)).toEqual({ ok: true });
    // One platform attestation request, nothing about the engine.
    expect(requests).toEqual(['/v1/platform/attestation']);
  });

  it.each([
    [
      'an engine marked unhealthy',
      { healthy: false },
      'This inference engine is not connected to the gateway right now.',
    ],
  ])('%s is refused with its text and nothing fetched', async (_name, entry, text) => {
    const result = await ensureEngineTrustForSend(server.engineId, {
      engines: [{ engine_id: server.engineId, models: [], ...entry }],
    });
    expect(result.ok).toBe(false);
    expect(!result.ok && result.message).toContain(text);
    expect(requests).toEqual([]);
    expect(confidentialTrustState().confidentialTrustError).toContain(text);
  });

  it('shows the pending text while the gateway switches builds, then passes', async () => {
    await armFault(server.url, 'gateway_unpublished', '/v1/platform/attestation', 2);
    const statuses: string[] = [];
    const result = await ensureEngineTrustForSend(server.engineId, {
      onRetryStatus: (text) => statuses.push(text),
      engines: [{ engine_id: server.engineId, models: [] }],
    }).catch((e: unknown) => e);
    expect(statuses).toEqual([
      'Verifying gateway attestation while the inference pool migrates…',
      'Verifying gateway attestation while the inference pool migrates…',
    ]);
    expect(result).toEqual({ ok: true });
    expect(confidentialTrustState().confidentialTrustPending).toBe(false);
  });

  it('after a 404 for the binaries list refreshes the sign-in once and tries again', async () => {
    let refreshed = 0;
    useEnvironment({
      refreshSignIn: () => {
        refreshed += 1;
        failManifest = null;
        return Promise.resolve(true);
      },
    });
    failManifest = 404;
    const statuses: string[] = [];
    const result = await ensureEngineTrustForSend(server.engineId, {
      engines: [{ engine_id: server.engineId, models: [] }],
      onRetryStatus: (t) => statuses.push(t),
    });
    expect(result).toEqual({ ok: true });
    expect(refreshed).toBe(1);
    expect(statuses.at(-1)).toMatch(/^Could not load the platform binaries manifest/);
  });
});

describe('trust checks that fail to load', () => {
  // The chunk with the verifiers is fetched the first time a check runs; the first fetch fails.
  function failFirstLoad(): () => number {
    let loads = 0;
    setTrustChecksLoader(() => {
      loads += 1;
      return loads === 1
        ? Promise.reject(new TypeError('Importing a module script failed.'))
        : import('./trustChecks');
    });
    return () => loads;
  }

  afterEach(() => setTrustChecksLoader(null));

  it("fail the send's check with their own error, trust nothing, and load on the next send", async () => {
    const loads = failFirstLoad();
    const result = await ensureEngineTrustForSend(server.engineId);
    expect(result.ok).toBe(false);
    expect(!result.ok && result.message).toContain(TRUST_CHECKS_UNAVAILABLE);
    expect(!result.ok && result.message).toContain('Importing a module script failed.');
    const state = confidentialTrustState();
    expect(state.confidentialTrustError).toContain(TRUST_CHECKS_UNAVAILABLE);
    expect(state.confidentialVerifiedPlatform).toBeNull();
    expect(state.confidentialVerifiedTrust).toBeNull();
    expect(state.confidentialTrustVerifying).toBe(false);
    expect(localStorage.getItem(VERIFIED_PLATFORM_STORAGE_KEY)).toBeNull();
    expect(loadVerifiedEngineTrust(server.engineId)).toBeNull();
    expect(readDiagnosticsEntries().some((e) => e.detail?.includes(TRUST_CHECKS_UNAVAILABLE))).toBe(
      true,
    );

    expect(await ensureEngineTrustForSend(server.engineId)).toEqual({ ok: true });
    expect(loads()).toBe(2);
    expect(confidentialTrustState().confidentialVerifiedTrust?.engineId).toBe(server.engineId);
  });

  it('fail the "verify" action the same way, and load on the next one', async () => {
    failFirstLoad();
    expect(await confidentialTrust(server.engineId)).toBe(false);
    expect(confidentialTrustState().confidentialTrustError).toContain(TRUST_CHECKS_UNAVAILABLE);
    expect(confidentialTrustState().confidentialVerifiedPlatform).toBeNull();
    expect(await confidentialTrust(server.engineId)).toBe(true);
    expect(confidentialTrustState().confidentialTrustError).toBeNull();
  });
});

describe('maintenance list from the development gateway', () => {
  it('reads a signed cut-over and stretches the retry schedule to it', async () => {
    const hardEnd = Math.floor(Date.now() / 1000) + 600;
    await armFault(server.url, `maintenance:${hardEnd}`, '/.well-known/quorvel/maintenance/', 2);
    const window = await activeMaintenanceWindow({ engineId: server.engineId });
    expect(window).toMatchObject({ phase: 'hard', trustSource: 'www', manifestVersion: 60 });
    expect(window?.window.reason).toBe('gateway_cutover');
    const total = maintenanceRetryDelays(window, Date.now()).reduce((a, b) => a + b, 0);
    expect(total).toBeGreaterThan(14 * 60_000);
    // Without the fault the list is empty: no maintenance.
    expect(await activeMaintenanceWindow({})).toBeNull();
  });
});
