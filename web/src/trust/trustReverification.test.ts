// The scheduled re-verification over a long day, against the local development gateway: the
// records are aged as a window left open for 19.5 hours finds them, and timers are fake.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setKivRequestSession } from '@/channel/kivRequestSession';
import {
  confidentialTrustState,
  ensureEngineTrustForSend,
  resetConfidentialTrustState,
  scheduleTrustReverification,
  setReadinessEnvironment,
  subscribeConfidentialTrust,
  updateConfidentialTrust,
} from './confidentialReadiness';
import { signInTestUser, startDevServerProcess, type DevServerProcess } from './devServerProcess';
import { fetchEngineTrustBundle, invalidateCachedEngineTrustBundle } from './engineTrustBundle';
import { verifyEngineTrustClient } from './engineTrustGate';
import { invalidateGoldenDigestsLoadCache } from './goldenDigests';
import { resetMaintenanceVersionFloor } from './maintenanceWindows';
import { setTrustFetch } from './trustHttp';
import { backoffDelay } from './trustReverification';

const HOUR = 3_600_000;
const ATTESTATION = '/v1/platform/attestation';

let server: DevServerProcess;
let requests: string[] = [];
let gatewayDown = false;
let stop: (() => void) | null = null;
let endedRuns = 0;
/** How far the fake timers have moved the page's clock. */
let shift = 0;
let verifying = false;
const alerts: string[] = [];

beforeAll(async () => {
  server = await startDevServerProcess();
  const token = await signInTestUser(server.url);
  setKivRequestSession({
    clientVersionHeaders: () => ({}),
    accessToken: () => Promise.resolve(token),
    csrfToken: () => null,
  });
  subscribeConfidentialTrust(() => {
    const now = confidentialTrustState().confidentialTrustVerifying;
    if (verifying && !now) endedRuns += 1;
    verifying = now;
  });
  setTrustFetch(async (input, init) => {
    if (!input.startsWith(server.url)) throw new TypeError('offline');
    requests.push(new URL(input).pathname);
    if (gatewayDown) throw new TypeError('Failed to fetch');
    return fetch(input, init);
  });
}, 60_000);

afterAll(async () => {
  setTrustFetch(null);
  setKivRequestSession(null);
  setReadinessEnvironment(null);
  await server?.close();
});

beforeEach(async () => {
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
  gatewayDown = false;
  alerts.length = 0;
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
    now: () => Date.now() + shift,
    retry: { delaysMs: [], sleeper: () => Promise.resolve() },
    inAppBrowser: () => ({ isInApp: true, suggestedBrowser: 'Safari' }) as never,
    blockingAlert: (text) => alerts.push(text),
  });
  resetConfidentialTrustState();
  expect(await ensureEngineTrustForSend(server.engineId)).toEqual({ ok: true });
  ageVerifiedRecords(19.5 * HOUR);
  requests = [];
  endedRuns = 0;
  shift = 0;
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  stop?.();
  stop = null;
  vi.useRealTimers();
  setPageHidden(false);
});

/** The platform and engine records as a page finds them `age` after their last full check. */
function ageVerifiedRecords(age: number): void {
  const { confidentialVerifiedPlatform: platform, confidentialVerifiedTrust: engine } =
    confidentialTrustState();
  updateConfidentialTrust({
    confidentialVerifiedPlatform: { ...platform!, verifiedAt: Date.now() - age },
    confidentialVerifiedTrust: { ...engine!, verifiedAt: Date.now() - age },
  });
}

function setPageHidden(hidden: boolean): void {
  Object.defineProperty(document, 'visibilityState', {
    configurable: true,
    get: () => (hidden ? 'hidden' : 'visible'),
  });
  document.dispatchEvent(new Event('visibilitychange'));
}

const attestationRequests = () => requests.filter((p) => p === ATTESTATION).length;

/** Fires the due check and waits until its run has ended and armed the next timer. */
/** Moves the fake timers and the page's clock on by `ms`. */
async function advance(ms: number): Promise<void> {
  shift += ms;
  await vi.advanceTimersByTimeAsync(ms);
}

/** Waits until `count` verification runs have ended and the schedule has reacted to the last. */
async function runsEnded(count: number): Promise<void> {
  await vi.waitFor(() => expect(endedRuns).toBe(count), { timeout: 10_000 });
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}

describe('scheduled re-verification', () => {
  it('renews the evidence with one platform request per check at 19.5 h, then waits', async () => {
    stop = scheduleTrustReverification(server.engineId);
    await advance(0);
    await runsEnded(1);
    expect(attestationRequests()).toBe(1);
    const { confidentialVerifiedPlatform, confidentialVerifiedTrust } = confidentialTrustState();
    expect(Date.now() - confidentialVerifiedPlatform!.verifiedAt).toBeLessThan(HOUR);
    expect(Date.now() - confidentialVerifiedTrust!.verifiedAt).toBeLessThan(HOUR);
    // The next check is due 80 % of a day later: the next hours ask nothing.
    await advance(5 * HOUR);
    expect(attestationRequests()).toBe(1);
  });

  it('backs off from 1 minute, doubling to 30, while the gateway fails, without alerts', async () => {
    gatewayDown = true;
    stop = scheduleTrustReverification(server.engineId);
    await advance(0);
    await runsEnded(1);
    const perRun = requests.length;
    expect(perRun).toBeGreaterThan(0);
    for (let failures = 1; failures <= 7; failures += 1) {
      const wait = backoffDelay(failures);
      expect(wait).toBe(Math.min(60_000 * 2 ** (failures - 1), 30 * 60_000));
      await advance(wait - 1_000);
      expect(requests.length).toBe(failures * perRun);
      await advance(1_000);
      await runsEnded(failures + 1);
      expect(requests.length).toBe((failures + 1) * perRun);
    }
    expect(confidentialTrustState().confidentialTrustError).not.toBeNull();
    expect(alerts).toEqual([]);
    // The gateway back: the next check renews the evidence and clears the failure.
    gatewayDown = false;
    await advance(30 * 60_000);
    await runsEnded(9);
    expect(confidentialTrustState().confidentialTrustError).toBeNull();
    expect(
      Date.now() - confidentialTrustState().confidentialVerifiedPlatform!.verifiedAt,
    ).toBeLessThan(HOUR);
  });

  it('keeps no timer on a hidden page and checks once it is shown', async () => {
    setPageHidden(true);
    stop = scheduleTrustReverification(server.engineId);
    await advance(5_000);
    expect(requests).toEqual([]);
    setPageHidden(false);
    await runsEnded(1);
    expect(attestationRequests()).toBe(1);
    // Hidden, then shown a day later: one check, as the evidence fell due meanwhile.
    setPageHidden(true);
    await advance(24 * HOUR);
    expect(attestationRequests()).toBe(1);
  });
});
