// The attested API endpoint's verification from the page in the real window, against the local
// attested endpoint (tools/zentora-edge-peer): a passing run with every verdict field filled, then
// the endpoint's quote, signed manifest and TLS key altered in turn, each refused with its reason;
// and the settings' attested API panel showing the host's verdict, or its refusal.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDrivenApp, makeHome, AppWindow } from './harness.mjs';

const peerBinary = process.env.QUORVEL_EDGE_PEER;
let peer;
let settings;
let app;
let home;

async function startPeer(file) {
  const child = spawn(peerBinary, ['--settings', file], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d.toString();
      if (out.includes('ready\n')) resolve();
    });
    child.on('exit', (code) => reject(new Error(`the edge peer exited with ${code}`)));
  });
  return child;
}

async function setFault(name) {
  const res = await fetch(settings.faultUrl, { method: 'POST', body: name });
  assert.equal(res.status, 200);
}

async function verify(args = {}) {
  const answer = await app.session.invoke('desktop_verify_zentora_attestation', args);
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

before(async () => {
  if (!peerBinary) return;
  home = makeHome();
  const file = join(home.root, 'edge-peers.json');
  peer = await startPeer(file);
  settings = JSON.parse(readFileSync(file, 'utf8'));
  app = await startDrivenApp({ env: { ...home.env, QUORVEL_DEV_ZENTORA_PEERS: file } });
});

after(async () => {
  await app?.stop();
  peer?.kill('SIGTERM');
  home?.remove();
});

test('the local endpoint verifies, with every field of the verdict filled', { skip: !peerBinary }, async () => {
  const v = await verify();
  assert.equal(v.ok, true, v.error);
  assert.deepEqual(Object.keys(v).sort(), [
    'ok', 'endpoint', 'hostname', 'quoteFormat', 'buildVersion', 'codeHash', 'measurement', 'goldenVersion',
    'goldenTrustSource', 'tlsCertSpkiSha256', 'peerSpkiSha256', 'sessionBindMode', 'manifestEpoch', 'manifestKeyId',
    'trustSource', 'githubReleaseUrl', 'trustFallbackTip', 'hardware', 'verifiedAtUnix', 'error',
  ].sort());
  assert.equal(v.endpoint, settings.endpoint);
  assert.equal(v.hostname, 'localhost');
  assert.equal(v.quoteFormat, 'sgx_dcap_ecdsa');
  assert.equal(v.buildVersion, '1.0.0');
  assert.match(v.codeHash, /^[0-9a-f]{64}$/);
  assert.deepEqual(v.measurement, { kind: 'mrenclave', value: '1'.repeat(64) });
  assert.equal(v.goldenVersion, 'g-1');
  assert.equal(v.goldenTrustSource, 'github');
  assert.match(v.tlsCertSpkiSha256, /^[0-9a-f]{64}$/);
  assert.equal(v.peerSpkiSha256, v.tlsCertSpkiSha256);
  assert.equal(v.sessionBindMode, 'spki');
  assert.equal(v.manifestEpoch, 7);
  assert.equal(v.manifestKeyId, 'github:quorvel-zentora:v1.0.0');
  assert.equal(v.trustSource, 'github');
  assert.ok(v.githubReleaseUrl.endsWith('/Harnova-AI/quorvel-zentora/releases/tag/v1.0.0'), v.githubReleaseUrl);
  assert.equal(v.hardware.kind, 'sgx_dcap_ecdsa');
  assert.equal(v.hardware.debug, false);
  assert.equal(v.hardware.tcb_status, 'UpToDate');
  assert.ok(Math.abs(v.verifiedAtUnix - Date.now() / 1000) < 600, String(v.verifiedAtUnix));
  assert.equal(v.error, null);

  const hosted = await verify({ preferQuorvelManifest: true });
  assert.equal(hosted.ok, true, hosted.error);
  assert.equal(hosted.manifestKeyId, 'zentora-attestation-v1');
});

test('an altered quote, signed manifest or TLS key is refused with its reason', { skip: !peerBinary }, async () => {
  const cases = [
    { fault: 'quote', args: {}, error: /^quote: DCAP verify: quote signature mismatch/ },
    { fault: 'manifest', args: { preferQuorvelManifest: true }, error: /^manifest: Ed25519 signature invalid/ },
    { fault: 'tls_key', args: {}, error: new RegExp(`^policy: session SPKI mismatch: edge=${'f'.repeat(64)}`) },
  ];
  try {
    for (const c of cases) {
      await setFault(c.fault);
      const v = await verify(c.args);
      assert.equal(v.ok, false, c.fault);
      assert.match(v.error, c.error, `${c.fault}: ${v.error}`);
      assert.equal(v.endpoint, settings.endpoint);
    }
  } finally {
    await setFault('none');
  }
  assert.equal((await verify()).ok, true);
});

test('the settings panel shows the host verdict for the local endpoint, and its refusal', { skip: !peerBinary }, async () => {
  const win = new AppWindow(app.session);
  await win.open('/?settings=inference&sub=zentora');
  await app.session.waitFor('return !!document.querySelector(\'[data-testid="zentora-attestation-settings"]\')', 60000);
  await win.click('[data-testid="zentora-attestation-verify"]');
  await app.session.waitFor('return !!document.querySelector(\'[data-testid="zentora-attestation-pass"]\')', 60000);
  await win.click('[data-testid="zentora-attestation-open-details"]');
  const rows = await app.session.execute(
    `return Object.fromEntries([...document.querySelectorAll('[data-testid="zentora-attestation-details"] [data-field]')]
       .map((row) => [row.dataset.field.replace('settings.zentoraAttest', ''), row.querySelector('dd').textContent]));`,
  );
  const v = await verify();
  assert.deepEqual(
    { ...rows, VerifiedAt: typeof rows.VerifiedAt },
    {
      Endpoint: settings.endpoint,
      Hardware: 'sgx_dcap_ecdsa',
      Build: '1.0.0',
      CodeHash: v.codeHash,
      Measurement: JSON.stringify({ kind: 'mrenclave', value: '1'.repeat(64) }),
      Spki: v.peerSpkiSha256,
      SessionBind: 'spki',
      GoldenVersion: 'g-1',
      GoldenTrustSource: 'GitHub release',
      ManifestEpoch: '7',
      TrustSource: 'GitHub release',
      Collateral: 'UpToDate',
      GithubRelease: v.githubReleaseUrl,
      VerifiedAt: 'string',
    },
  );

  // An altered quote: the panel shows the host's refusal.
  await setFault('quote');
  try {
    await win.click('[data-testid="zentora-attestation-verify"]');
    await app.session.waitFor('return !!document.querySelector(\'[data-testid="zentora-attestation-error"]\')', 60000);
    assert.match(
      await app.session.execute('return document.querySelector(\'[data-testid="zentora-attestation-error"]\').textContent'),
      /^quote: DCAP verify: quote signature mismatch/,
    );
  } finally {
    await setFault('none');
  }
});
