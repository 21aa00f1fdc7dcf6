// A gateway that gives no answer is not a failed check: the trust step of a send, against the
// local development gateway and loopback stand-ins for a stopped gateway, a connection reset
// mid-answer and a proxy's error page, says "could not reach the gateway" for network faults and
// keeps the check's own words for a check that ran and failed; the next good check clears both.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setKivRequestSession } from '@/channel/kivRequestSession';
import { en } from '@/locales/en';
import { translate } from '@/locales/i18n';
import { zhCN } from '@/locales/zh-CN';
import { trustBadgeView } from '@/trustScreens/trustBadgeState';
import {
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
import { fetchEngineTrustBundle, invalidateCachedEngineTrustBundle } from './engineTrustBundle';
import { verifyEngineTrustClient } from './engineTrustGate';
import { invalidateGoldenDigestsLoadCache } from './goldenDigests';
import { resetMaintenanceVersionFloor } from './maintenanceWindows';
import { setTrustFetch } from './trustHttp';

let server: DevServerProcess;
/** A loopback server that breaks every answer the way `standIn` says. */
let standIn: Server;
let standInUrl = '';
let standInMode: 'reset' | 'proxy502' = 'reset';
/** A loopback address nothing listens on. */
let closedUrl = '';
let gatewayUrl = '';
let timeoutMode = false;

beforeAll(async () => {
  server = await startDevServerProcess();
  const token = await signInTestUser(server.url);
  setKivRequestSession({
    clientVersionHeaders: () => ({}),
    accessToken: () => Promise.resolve(token),
    csrfToken: () => null,
  });
  standIn = createServer((_req, res) => {
    if (standInMode === 'proxy502') {
      res.writeHead(502, { 'content-type': 'text/html' });
      res.end('<html><body>502 Bad Gateway</body></html>');
      return;
    }
    // The answer starts, then the connection is reset before it is whole.
    res.writeHead(200, { 'content-type': 'application/json', 'content-length': '4096' });
    res.write('{"engines":[');
    setImmediate(() => res.socket?.destroy());
  });
  await new Promise<void>((done) => standIn.listen(0, '127.0.0.1', done));
  standInUrl = `http://127.0.0.1:${(standIn.address() as AddressInfo).port}`;
  const closed = createServer();
  await new Promise<void>((done) => closed.listen(0, '127.0.0.1', done));
  closedUrl = `http://127.0.0.1:${(closed.address() as AddressInfo).port}`;
  await new Promise<void>((done) => closed.close(() => done()));
  // The loopback addresses only; the code host and web site fail at once.
  setTrustFetch((input, init) => {
    if (timeoutMode) {
      return Promise.reject(new DOMException('The operation timed out.', 'TimeoutError'));
    }
    if (![server.url, standInUrl, closedUrl].some((base) => input.startsWith(base)))
      return Promise.reject(new TypeError('offline'));
    return fetch(input, init);
  });
}, 60_000);

afterAll(async () => {
  setTrustFetch(null);
  setKivRequestSession(null);
  setReadinessEnvironment(null);
  await new Promise((done) => standIn?.close(done));
  await server?.close();
});

function useEnvironment(locale: 'en' | 'zh-CN'): void {
  setReadinessEnvironment({
    gatewayBaseUrl: () => gatewayUrl,
    t: (key, params) => translate(locale, key, params),
    cryptoPortReady: () => Promise.resolve(true),
    verifyEngine: async ({ gatewayBaseUrl, engineId, models }) =>
      verifyEngineTrustClient({
        bundle: await fetchEngineTrustBundle(gatewayBaseUrl, engineId),
        gatewayBaseUrl,
        models,
        skipTlsCertBinding: true,
      }),
    refreshSignIn: () => Promise.resolve(false),
    retry: { delaysMs: [], sleeper: () => Promise.resolve() },
  });
}

function useHostSettings(platformKeyHex: string): void {
  window.__QUORVEL_HOST_SETTINGS__ = {
    apiBase: server.url,
    release: false,
    requireLocalQuote: false,
    developmentMockQuoteKey: server.trust.mockQuoteKey,
    platformBinariesKeyHex: platformKeyHex,
  };
}

beforeEach(() => {
  useHostSettings(server.trust.platformBinariesPublicKeyHex);
  localStorage.clear();
  invalidateCachedEngineTrustBundle(server.url, server.engineId);
  invalidateGoldenDigestsLoadCache();
  resetMaintenanceVersionFloor();
  gatewayUrl = server.url;
  timeoutMode = false;
  useEnvironment('en');
  resetConfidentialTrustState();
});

function badgeLabel(): string {
  const trust = confidentialTrustState();
  const view = trustBadgeView({
    active: true,
    verifying: trust.confidentialTrustVerifying,
    pending: trust.confidentialTrustPending,
    error: trust.confidentialTrustError,
    unreachable: trust.confidentialTrustUnreachable,
    summary: trust.confidentialVerifiedTrust,
    selectedEngineId: server.engineId,
    hasPlatform: trust.confidentialVerifiedPlatform !== null,
    now: Date.now(),
    localBaseUrl: null,
  });
  return 'key' in view.label ? view.label.key : JSON.stringify(view.label);
}

const UNREACHABLE = en['confidential.platformError.gateway_unreachable'];

type Case = [name: string, arrange: () => Promise<void> | void, text: string, unreachable: boolean];

const cases: Case[] = [
  ['a refused connection', () => void (gatewayUrl = closedUrl), UNREACHABLE, true],
  [
    'a connection reset mid-answer',
    () => {
      gatewayUrl = standInUrl;
      standInMode = 'reset';
    },
    UNREACHABLE,
    true,
  ],
  ['a timeout before any byte', () => void (timeoutMode = true), UNREACHABLE, true],
  [
    "a proxy's 502 page",
    () => {
      gatewayUrl = standInUrl;
      standInMode = 'proxy502';
    },
    UNREACHABLE,
    true,
  ],
  [
    'a binaries list with a bad signature',
    () => useHostSettings('11'.repeat(32)),
    en['confidential.platformError.platform_manifest_unverified'],
    false,
  ],
  [
    'an engine quote that attests other keys than offered',
    () =>
      armFault(server.url, 'evidence_epoch_mismatch', `/v1/kiv/engines/${server.engineId}/trust`),
    en['confidential.trustError.epochEvidenceInvalid'],
    false,
  ],
];

describe('the trust step of a send', () => {
  it.each(cases)('after %s says what happened', async (_name, arrange, text, unreachable) => {
    await arrange();
    const result = await ensureEngineTrustForSend(server.engineId);
    expect(result).toEqual(
      unreachable ? { ok: false, message: text, unreachable: true } : { ok: false, message: text },
    );
    const trust = confidentialTrustState();
    expect(trust.confidentialTrustError).toBe(text);
    expect(trust.confidentialTrustUnreachable).toBe(unreachable);
    expect(badgeLabel()).toBe(unreachable ? 'trustStatus.unreachable' : 'trustStatus.warning');
    // Nothing counts as verified either way.
    expect(trust.confidentialVerifiedTrust).toBeNull();

    // The gateway answers again: the next send's check passes and the failure goes.
    useHostSettings(server.trust.platformBinariesPublicKeyHex);
    gatewayUrl = server.url;
    timeoutMode = false;
    expect(await ensureEngineTrustForSend(server.engineId)).toEqual({ ok: true });
    expect(confidentialTrustState().confidentialTrustError).toBeNull();
    expect(badgeLabel()).not.toBe('trustStatus.warning');
    expect(badgeLabel()).not.toBe('trustStatus.unreachable');
  });

  it('says it in Chinese too, and an engine list that could not load is asked for again', async () => {
    useEnvironment('zh-CN');
    gatewayUrl = closedUrl;
    const { refreshConfidentialEngines } = await import('./confidentialReadiness');
    await refreshConfidentialEngines();
    expect(confidentialTrustState().confidentialEnginesError).toBe(
      zhCN['confidential.enginesUnreachable'],
    );
    const result = await ensureEngineTrustForSend(server.engineId);
    expect(result).toEqual({
      ok: false,
      message: zhCN['confidential.platformError.gateway_unreachable'],
      unreachable: true,
    });
    gatewayUrl = server.url;
    expect(await ensureEngineTrustForSend(server.engineId)).toEqual({ ok: true });
    expect(confidentialTrustState().confidentialEnginesError).toBeNull();
  });
});
