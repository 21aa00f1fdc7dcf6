// The whole verification against the local development gateway (started in this process on a
// loopback port): its development evidence passes, and each of its evidence, challenge and
// golden-list fault switches stops the verification at the step the pipeline names.
import { spawn, type ChildProcess } from 'node:child_process';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setKivRequestSession } from '@/chat/kivChatRequest';
import { readDiagnosticsEntries } from '@/diagnostics/diagnosticsLog';
import { EngineTrustError, type VerifiedEngineTrust } from './engineTrustRecords';
import { invalidateCachedEngineTrustBundle, fetchEngineTrustBundle } from './engineTrustBundle';
import { requireFreshEngineTrustForEncrypt, verifyEngineTrustClient } from './engineTrustGate';
import { invalidateGoldenDigestsLoadCache } from './goldenDigests';
import {
  loadVerifiedEngineTrust,
  saveVerifiedEngineTrust,
  VERIFIED_TRUST_STORAGE_KEY,
} from './storedEngineTrust';
import { setTrustFetch } from './trustHttp';

interface DevServer {
  url: string;
  ctx: { keys: { engineId: string } };
  close(): Promise<void>;
}

// Tests run from the page's folder; the development server sits beside it.
const devserverUrl = pathToFileURL(resolve(process.cwd(), '../tools/devserver/lib/server.js')).href;
let server: DevServer;
let child: ChildProcess | null = null;

/** The development server in a child process of its own; it ends when its input closes. */
async function startDevServerProcess(): Promise<{ server: DevServer; trust: typeof development }> {
  const script = `
    import { startDevServer, DEVELOPMENT_TRUST } from ${JSON.stringify(devserverUrl)};
    const s = await startDevServer({ users: [{ username: 'ada', password: 'correct horse battery' }] });
    console.log(JSON.stringify({ url: s.url, engineId: s.ctx.keys.engineId, trust: DEVELOPMENT_TRUST }));
    process.stdin.on('end', () => process.exit(0));
    process.stdin.resume();`;
  child = spawn(process.execPath, ['--input-type=module', '-e', script], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const line = await new Promise<string>((resolve, reject) => {
    let text = '';
    child!.stdout!.on('data', (d: Buffer) => {
      text += d.toString();
      if (text.includes('\n')) resolve(text.split('\n')[0]!);
    });
    child!.on('exit', (code) => reject(new Error(`development server exited with ${code}`)));
  });
  const started = JSON.parse(line) as { url: string; engineId: string; trust: typeof development };
  return {
    server: {
      url: started.url,
      ctx: { keys: { engineId: started.engineId } },
      close: async () => {
        child?.stdin?.end();
      },
    },
    trust: started.trust,
  };
}
let development: { mockQuoteKey: string; platformBinariesPublicKeyHex: string };
let engineId: string;

async function arm(fault: string, path: string, count = 1): Promise<void> {
  const res = await fetch(`${server.url}/__devserver/faults`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ fault, path, count }),
  });
  expect(res.status).toBe(200);
}

beforeAll(async () => {
  const started = await startDevServerProcess();
  development = started.trust;
  server = started.server;
  engineId = server.ctx.keys.engineId;
  const login = await fetch(`${server.url}/api/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ identifier: 'ada', password: 'correct horse battery' }),
  });
  const token = ((await login.json()) as { accessToken: string }).accessToken;
  setKivRequestSession({
    clientVersionHeaders: () => ({}),
    accessToken: () => Promise.resolve(token),
    csrfToken: () => null,
  });
  // Only the loopback gateway is reachable; the code host and web site fail at once.
  setTrustFetch((input, init) =>
    input.startsWith(server.url) ? fetch(input, init) : Promise.reject(new TypeError('offline')),
  );
  // Starting a server process can take a while on a busy machine.
}, 60_000);

afterAll(async () => {
  setTrustFetch(null);
  setKivRequestSession(null);
  await server?.close();
});

beforeEach(() => {
  window.__QUORVEL_HOST_SETTINGS__ = {
    apiBase: server.url,
    release: false,
    requireLocalQuote: false,
    developmentMockQuoteKey: development.mockQuoteKey,
    platformBinariesKeyHex: development.platformBinariesPublicKeyHex,
  };
  invalidateCachedEngineTrustBundle(server.url, engineId);
  invalidateGoldenDigestsLoadCache();
});

async function verifyFresh(): Promise<VerifiedEngineTrust> {
  const bundle = await fetchEngineTrustBundle(server.url, engineId);
  return verifyEngineTrustClient({ bundle, gatewayBaseUrl: server.url, skipTlsCertBinding: true });
}

function securityLines(): string[] {
  return readDiagnosticsEntries()
    .filter((e) => e.message.startsWith('security.'))
    .map((e) => `${e.message} ${e.detail ?? ''}`);
}

describe('verification against the development gateway', () => {
  it('accepts the development engine and shows its evidence as development evidence', async () => {
    const summary = await verifyFresh();
    expect(summary.engineId).toBe(engineId);
    expect(summary.signatureEvidence.mode).toBe('mock_dev');
    expect(summary.signatureEvidence.signatures.map((s) => `${s.signer}:${s.status}`)).toEqual([
      'intel:mock_dev',
      'nvidia:mock_dev',
      'engine:verified',
    ]);
    expect(summary.policyId).toBe('quorvel-devserver-policy-v1');
    // The development release URL is not on the code host: the engine falls back to the list.
    expect(summary.githubComponentTrust).toEqual([
      {
        component: 'engine',
        source: 'manifest_fallback',
        releaseUrl: expect.stringContaining('/releases/'),
      },
    ]);
    expect(securityLines().at(-1)).toMatch(/^security\.engine_trust_verified .*"cpuKind":"tdx"/);
  });

  it.each([
    ['bad_quote', '/v1/kiv/engines/', 'local_quote_required'],
    ['evidence_epoch_mismatch', '/v1/kiv/engines/', 'epoch_evidence_invalid'],
    ['snp_evidence', '/v1/kiv/engines/', 'local_quote_required'],
    ['challenge_report_data', '/v1/kiv/engines/', 'challenge_failed'],
    ['challenge_nonce', '/v1/kiv/engines/', 'challenge_failed'],
    ['no_epoch', '/v1/kiv/engines/', 'epoch_unavailable'],
    ['unhealthy', '/v1/kiv/engines/', 'engine_unhealthy'],
  ])('fault %s (armed on %s) stops it with %s', async (fault, path, reason) => {
    // A challenge fault must reach the challenge, not the bundle fetch before it.
    const target = fault.startsWith('challenge_') ? `${path}${engineId}/challenge` : path;
    await arm(fault, target, fault === 'no_epoch' ? 3 : 1);
    const failure = await (
      fault === 'no_epoch'
        ? fetchEngineTrustBundle(server.url, engineId, { sleep: () => Promise.resolve() }).then(
            () => null,
          )
        : verifyFresh().then(() => null)
    ).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(EngineTrustError);
    expect((failure as EngineTrustError).reason).toBe(reason);
    if (fault.startsWith('challenge_')) {
      expect((failure as Error).message).toMatch(
        /^(report_data_mismatch|challenge_nonce_mismatch): /,
      );
    }
  });

  it('an SEV-SNP engine is held against the golden digests before its hardware evidence', async () => {
    await arm('snp_evidence', `/v1/kiv/engines/${engineId}/trust`);
    // A pin miss loads the list once more: two loads of manifest and signature.
    await arm('golden_mismatch', '/.well-known/quorvel/golden/', 4);
    const failure = await verifyFresh().catch((error: unknown) => error);
    expect((failure as EngineTrustError).reason).toBe('golden_digests_mismatch');
    expect((failure as Error).message).toMatch(
      /^challenge_measurement_mismatch_golden_devserver-engine-/,
    );
    expect(securityLines().at(-1)).toMatch(/"reason":"golden_digests_mismatch"/);
  });

  it('the gate seals only to a verified engine and re-verifies when the stored copy is damaged', async () => {
    await expect(
      requireFreshEngineTrustForEncrypt(server.url, engineId, null),
    ).rejects.toMatchObject({
      reason: 'verify_failed',
      message: 'engine trust not verified',
    });
    const summary = await verifyFresh();
    saveVerifiedEngineTrust(summary);
    const stored = loadVerifiedEngineTrust(engineId);
    expect(stored).toEqual(summary);
    const reused = await requireFreshEngineTrustForEncrypt(server.url, engineId, stored);
    expect(reused.reverified).toBe(false);
    expect(reused.verifiedEngine.identity.x25519_public).toBe(
      summary.trustBundle.hybrid.x25519_public,
    );

    const document = JSON.parse(window.localStorage.getItem(VERIFIED_TRUST_STORAGE_KEY)!) as {
      byTupleKey: Record<string, { summary: VerifiedEngineTrust }>;
    };
    for (const entry of Object.values(document.byTupleKey)) entry.summary.verifiedAt -= 1000;
    window.localStorage.setItem(VERIFIED_TRUST_STORAGE_KEY, JSON.stringify(document));
    expect(loadVerifiedEngineTrust(engineId)).toBeNull();
    expect(window.localStorage.getItem(VERIFIED_TRUST_STORAGE_KEY)).not.toContain(engineId);
  });
});
