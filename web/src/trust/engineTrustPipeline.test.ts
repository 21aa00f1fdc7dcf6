// The whole verification against the local development gateway (started as a child process on a
// loopback port): its development evidence passes, and each of its evidence, challenge and
// golden-list fault switches, or an edited answer, stops the verification at the step it names.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setKivRequestSession } from '@/channel/kivRequestSession';
import { fetchConfidentialEngines } from './confidentialEngines';
import {
  startDevServerProcess,
  type DevelopmentTrust,
  type DevServerProcess,
} from './devServerProcess';
import { readDiagnosticsEntries } from '@/diagnostics/diagnosticsLog';
import {
  EngineTrustError,
  type EngineTrustBundle,
  type VerifiedEngineTrust,
} from './engineTrustRecords';
import { invalidateCachedEngineTrustBundle, fetchEngineTrustBundle } from './engineTrustBundle';
import { requireFreshEngineTrustForEncrypt, verifyEngineTrustClient } from './engineTrustGate';
import { invalidateGoldenDigestsLoadCache } from './goldenDigests';
import {
  loadVerifiedEngineTrust,
  saveVerifiedEngineTrust,
  VERIFIED_TRUST_STORAGE_KEY,
} from './storedEngineTrust';
import { setTrustFetch } from './trustHttp';

let server: DevServerProcess;
let development: DevelopmentTrust;
let engineId: string;
let edits: { suffix: string; change: (text: string) => string | null }[] = [];

async function arm(fault: string, path: string, count = 1): Promise<void> {
  const res = await fetch(`${server.url}/__devserver/faults`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ fault, path, count }),
  });
  expect(res.status).toBe(200);
}

beforeAll(async () => {
  server = await startDevServerProcess();
  development = server.trust;
  engineId = server.engineId;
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
  // Only the loopback gateway is reachable; the code host and web site fail at once. A test may
  // edit what the gateway answers (null: the file is missing).
  setTrustFetch(async (input, init) => {
    if (!input.startsWith(server.url)) throw new TypeError('offline');
    const answer = await fetch(input, init);
    const edit = edits.find((e) => input.endsWith(e.suffix));
    if (!edit) return answer;
    const edited = edit.change(await answer.text());
    return edited === null
      ? new Response('', { status: 404 })
      : new Response(edited, { status: 200 });
  });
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
  edits = [];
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
  it('lists the gateway engines with their models', async () => {
    const engines = await fetchConfidentialEngines(server.url);
    expect(engines.map((e) => [e.engine_id, e.healthy])).toEqual([[engineId, true]]);
    expect(engines[0]!.models).toContain('quorvel-dev-chat');
  });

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

  type Bundle = EngineTrustBundle & {
    attestation: { engine: { version: string; binary_sha256: string } };
  };
  const bundleEdit = (change: (bundle: Bundle) => void) => ({
    suffix: '/trust',
    change: (text: string) => {
      const bundle = JSON.parse(text) as Bundle;
      change(bundle);
      return JSON.stringify(bundle);
    },
  });
  const thirtyOneDays = bundleEdit((b) => {
    b.not_after = new Date(Date.parse(b.not_before!) + 31 * 86_400_000).toISOString();
  });
  const otherSignature = { suffix: '/manifest.sig', change: () => 'ab'.repeat(64) };

  it.each([
    [
      'an epoch of 31 days',
      [thirtyOneDays],
      'epoch_expired',
      /lifetime \d+ms exceeds policy maximum/,
    ],
    [
      'a list signed by another key',
      [otherSignature],
      'platform_manifest_unverified',
      /^platform_manifest_bad_signature$/,
    ],
    [
      'a list without its signature',
      [{ suffix: '/manifest.sig', change: () => null }],
      'platform_manifest_unverified',
      /^platform_manifest_signature_unverified_gateway$/,
    ],
    [
      'an engine build not on the list',
      [bundleEdit((b) => (b.attestation.engine.binary_sha256 = 'c'.repeat(64)))],
      'engine_hash_not_published',
      /^Engine measurements are not in platform-binaries.json active list$/,
    ],
    [
      'an older engine version than the list names',
      [bundleEdit((b) => (b.attestation.engine.version = '0.28.9'))],
      'engine_version_mismatch',
      /^Attestation engine version 0.28.9 does not match manifest release 0.29.0-dev$/,
    ],
    [
      'a newer patch of the same build',
      [bundleEdit((b) => (b.attestation.engine.version = '0.29.1'))],
      null,
      null,
    ],
    ['the first failing step wins', [otherSignature, thirtyOneDays], 'epoch_expired', /lifetime/],
  ] as const)('step order: %s', async (_name, rowEdits, reason, message) => {
    edits = [...rowEdits];
    const outcome = await verifyFresh().catch((error: unknown) => error);
    if (reason === null) {
      expect(outcome).toMatchObject({ engineId });
      return;
    }
    expect(outcome).toBeInstanceOf(EngineTrustError);
    expect((outcome as EngineTrustError).reason).toBe(reason);
    expect((outcome as Error).message).toMatch(message);
  });

  // A relay that answers the challenge with another bundle's (live) answer, or B's trust route with
  // A's genuine bundle.
  const challengeEdit = (change: (answer: Record<string, Record<string, unknown>>) => void) => ({
    suffix: '/challenge',
    change: (text: string) => {
      const answer = JSON.parse(text) as Record<string, Record<string, unknown>>;
      change(answer);
      return JSON.stringify(answer);
    },
  });

  it.each([
    [
      'another engine',
      challengeEdit((a) => (a.engine!.engine_id = 'engine-elsewhere')),
      /^challenge_engine_mismatch: /,
    ],
    [
      'another X25519 key',
      challengeEdit((a) => (a.epoch!.x25519_public = 'cmVsYXkta2V5')),
      /^challenge_epoch_keys_mismatch: .*x25519_public/,
    ],
    [
      'another policy',
      challengeEdit((a) => (a.engine!.policy_hash = 'e'.repeat(64))),
      /^challenge_policy_mismatch: /,
    ],
  ])(
    'a challenge answered for %s is refused as challenge_mismatch',
    async (_name, edit, message) => {
      edits = [edit];
      const failure = await verifyFresh().catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(EngineTrustError);
      expect((failure as EngineTrustError).reason).toBe('challenge_mismatch');
      expect((failure as Error).message).toMatch(message);
    },
  );

  it("another engine's genuine bundle on this engine's trust route is refused before any check", async () => {
    edits = [bundleEdit((b) => (b.engine_id = 'engine-elsewhere'))];
    const failure = await fetchEngineTrustBundle(server.url, engineId).catch((e: unknown) => e);
    expect(failure).toMatchObject({ name: 'EngineTrustError', reason: 'engine_mismatch' });
    expect(loadVerifiedEngineTrust(engineId)).toBeNull();
  });

  it('a bundle fetched again after an epoch refusal with a key no attestation covers is verified in full and refused', async () => {
    const summary = await verifyFresh();
    saveVerifiedEngineTrust(summary);
    await arm('foreign_signing_key', `/v1/kiv/engines/${engineId}/trust`);
    invalidateCachedEngineTrustBundle(server.url, engineId);
    const failure = await requireFreshEngineTrustForEncrypt(server.url, engineId, summary, {
      forceRefresh: true,
    }).catch((error: unknown) => error);
    expect(failure).toMatchObject({ name: 'EngineTrustError', reason: 'ed25519_mismatch' });
    expect(securityLines().slice(-2)).toEqual([
      expect.stringMatching(/^security\.engine_trust_reverify .*"condition":"same_identity_key"/),
      expect.stringMatching(/^security\.engine_trust_failed .*"reason":"ed25519_mismatch"/),
    ]);
    // The verified trust stays as it was, and the engine's own bundle is still sealed to.
    expect(loadVerifiedEngineTrust(engineId)).toEqual(summary);
    invalidateCachedEngineTrustBundle(server.url, engineId);
    const again = await requireFreshEngineTrustForEncrypt(server.url, engineId, summary, {
      forceRefresh: true,
    });
    expect(again.verifiedEngine.identity.ed25519_public).toBe(
      summary.trustBundle.identity.ed25519_public,
    );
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
