// The engine trust pipeline in the real window against the local development gateway: the
// page's own gate and verification (bundled from web/src and run inside the window, with the
// host's commands underneath) accept the development engine and show its evidence as development
// evidence; nothing is sealed before that; each altered piece of evidence, challenge answer or
// golden list stops the verification with its reason and a security-log line; and a stored trust
// document edited by hand is thrown away and the engine verified again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startAppOnGateway,
  makeHome,
  bundlePageScript,
  devServerAvailable,
  startSignedInDevServer,
  armDevServerFault,
} from './harness.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const ready = devServerAvailable(source);
const STORAGE_KEY = 'quorvel.confidentialVerifiedTrust.v3';

function bundleProbe() {
  return bundlePageScript(
    source,
    "import { runTrustProbe } from './realWindow/realWindowTrustProbe.ts'; window.__trustProbe = runTrustProbe;",
  );
}

let app;
let home;
let server;
let token;
let engineId;

before(async () => {
  if (!ready) return;
  ({ server, token, engineId } = await startSignedInDevServer(source));
  const probeScript = await bundleProbe();
  home = makeHome();
  app = await startAppOnGateway(home, server);
  await app.session.execute(probeScript);
});

after(async () => {
  if (app) await app.stop();
  if (home) home.remove();
  if (server) await server.close();
});

function arm(fault, path, count = 1) {
  return armDevServerFault(server, fault, path, count);
}

function probe(op, extra = {}) {
  return app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__trustProbe(arguments[0]).then(done, (error) => done({ ok: false, error: { name: 'probe', message: String(error) } }));`,
    [{ op, apiBase: server.url, engineId, accessToken: token, ...extra }],
  );
}

test('the page runs on the development gateway with the development trust switches', { skip: !ready }, async () => {
  const settings = await app.session.execute('return window.__QUORVEL_HOST_SETTINGS__;');
  assert.equal(settings.apiBase, server.url);
  assert.equal(settings.release, false);
  assert.ok(settings.developmentMockQuoteKey);
});

test('nothing is sealed to an engine the page has not verified', { skip: !ready }, async () => {
  await probe('clear');
  const outcome = await probe('send');
  assert.equal(outcome.ok, false, JSON.stringify(outcome));
  assert.deepEqual(outcome.error, {
    name: 'EngineTrustError',
    reason: 'verify_failed',
    message: 'engine trust not verified',
  });
  assert.equal(outcome.sessionsLeft, 0);
});

test('the development engine is verified, shown as development evidence, and then sealed to', { skip: !ready }, async () => {
  const verified = await probe('verify', { fresh: true });
  assert.equal(verified.ok, true, JSON.stringify(verified));
  assert.equal(verified.reverified, true);
  assert.equal(verified.mode, 'mock_dev');
  assert.deepEqual(verified.signatures, ['intel:mock_dev', 'nvidia:mock_dev', 'engine:verified']);
  assert.equal(verified.securityLines.length, 1);
  assert.match(verified.securityLines[0], /^security\.engine_trust_verified \{"engineId":"quorvel-dev-engine"/);

  const sent = await probe('send');
  assert.equal(sent.ok, true, JSON.stringify(sent));
  assert.ok(sent.text.trim().length > 0);
  assert.equal(sent.sessionsLeft, 0);
  // A send within five minutes of the verification re-uses it: no new verification.
  assert.equal(sent.securityLines.length, 0);
});

const refusals = [
  { name: 'a broken development quote', faults: [['bad_quote', 'trust']], reason: 'local_quote_required' },
  { name: 'evidence attesting other epoch keys', faults: [['evidence_epoch_mismatch', 'trust']], reason: 'epoch_evidence_invalid' },
  {
    name: 'a challenge answer with other REPORT_DATA',
    faults: [['challenge_report_data', 'challenge']],
    reason: 'challenge_failed',
    message: /^report_data_mismatch: /,
  },
  {
    name: 'a challenge answer for another nonce',
    faults: [['challenge_nonce', 'challenge']],
    reason: 'challenge_failed',
    message: /^challenge_nonce_mismatch: /,
  },
  {
    name: 'a live challenge answer about another bundle (other epoch keys)',
    faults: [['challenge_other_epoch', 'challenge']],
    reason: 'challenge_mismatch',
    message: /^challenge_epoch_keys_mismatch: .*x25519_public/,
  },
  {
    name: "another engine's bundle on this engine's trust route",
    faults: [['other_engine_bundle', 'trust']],
    reason: 'engine_mismatch',
    message: /^the trust bundle is for engine quorvel-dev-engine-elsewhere, not for quorvel-dev-engine$/,
  },
  {
    name: 'an SEV-SNP engine whose launch digest the golden list no longer pins',
    faults: [['snp_evidence', 'trust'], ['golden_mismatch', 'golden', 4]],
    reason: 'golden_digests_mismatch',
    message: /^challenge_measurement_mismatch_golden_devserver-engine-/,
  },
  {
    // Past its golden pin, an SEV-SNP engine still needs its report verified on this machine.
    name: 'an SEV-SNP engine on the golden list but without a VCEK',
    faults: [['snp_evidence', 'trust']],
    reason: 'local_quote_required',
  },
];

for (const { name, faults, reason, message } of refusals) {
  test(`refused: ${name} (${reason})`, { skip: !ready }, async () => {
    for (const [fault, where, count] of faults) {
      const path =
        where === 'golden' ? '/.well-known/quorvel/golden/' : `/v1/kiv/engines/${engineId}/${where}`;
      await arm(fault, path, count ?? 1);
    }
    const outcome = await probe('verify', { fresh: true });
    assert.equal(outcome.ok, false, JSON.stringify(outcome));
    assert.equal(outcome.error.name, 'EngineTrustError');
    assert.equal(outcome.error.reason, reason, JSON.stringify(outcome.error));
    if (message) assert.match(outcome.error.message, message);
    assert.equal(outcome.securityLines.length, 1, JSON.stringify(outcome.securityLines));
    assert.match(outcome.securityLines[0], new RegExp(`^security\\.engine_trust_failed .*"reason":"${reason}"`));
    // Nothing was stored, so nothing can be sealed to the refused engine.
    const sent = await probe('send');
    assert.equal(sent.error?.reason, 'verify_failed', JSON.stringify(sent));
  });
}

test('after an epoch refusal, a bundle whose signing key no attestation covers is verified in full and nothing is sealed to it', { skip: !ready }, async () => {
  const first = await probe('verify', { fresh: true });
  assert.equal(first.ok, true, JSON.stringify(first));
  await arm('epoch_expired', '/v1/kiv/chat/completions');
  await arm('foreign_signing_key', `/v1/kiv/engines/${engineId}/trust`);
  const refused = await probe('send');
  assert.equal(refused.ok, false, JSON.stringify(refused));
  assert.equal(refused.error.reason, 'ed25519_mismatch', JSON.stringify(refused.error));
  assert.equal(refused.sessionsLeft, 0);
  assert.match(refused.securityLines.at(-2), /^security\.engine_trust_reverify .*"condition":"same_identity_key"/);
  assert.match(refused.securityLines.at(-1), /^security\.engine_trust_failed .*"reason":"ed25519_mismatch"/);
  // The verified trust is kept: the next send goes to the engine's own keys.
  const sent = await probe('send');
  assert.equal(sent.ok, true, JSON.stringify(sent));
});

test('a stored trust document edited by hand forces a new verification', { skip: !ready }, async () => {
  const first = await probe('verify', { fresh: true });
  assert.equal(first.ok, true, JSON.stringify(first));
  const again = await probe('verify');
  assert.equal(again.reverified, false, 'an intact stored summary is re-used');

  const edited = await app.session.execute(
    `const doc = JSON.parse(localStorage.getItem(arguments[0]));
     for (const entry of Object.values(doc.byTupleKey)) entry.summary.verifiedAt -= 1000;
     localStorage.setItem(arguments[0], JSON.stringify(doc));
     return Object.keys(doc.byTupleKey).length;`,
    [STORAGE_KEY],
  );
  assert.equal(edited, 1);
  const refused = await probe('send');
  assert.equal(refused.error?.reason, 'verify_failed', 'the edited summary is not used to seal');

  const renewed = await probe('verify');
  assert.equal(renewed.ok, true, JSON.stringify(renewed));
  assert.equal(renewed.reverified, true);
  assert.match(renewed.securityLines[0], /^security\.engine_trust_verified /);
  const sent = await probe('send');
  assert.equal(sent.ok, true, JSON.stringify(sent));
});

test('the local SEV-SNP check runs on the host: the genuine Milan report passes, a changed byte fails', { skip: !ready }, async () => {
  const fixtures = join(source, 'libs/zentora-attest/tests/fixtures');
  const report = Buffer.from(readFileSync(join(fixtures, 'milan-report.hex'), 'utf8').trim(), 'hex');
  const vcekDerB64 = readFileSync(join(fixtures, 'milan-vcek.der')).toString('base64');
  const wrap = (bytes) => Buffer.from(JSON.stringify({ v: 2, kind: 'sev-snp', report_b64: bytes.toString('base64url') })).toString('base64url');

  const good = await probe('snp', { quoteB64: wrap(report), vcekDerB64 });
  assert.equal(good.snp.verdict.status, 'verified', JSON.stringify(good.snp));
  assert.equal(good.snp.verdict.productName, 'Milan');
  const measurementHex = report.subarray(144, 192).toString('hex');
  assert.equal(good.snp.verdict.launchMeasurementHex, measurementHex);
  // The page's launch digest is the challenge-canonical form of the host's measurement.
  assert.equal(good.snp.launchDigest, createHash('sha256').update(measurementHex).digest('hex'));

  const changed = Buffer.from(report);
  changed[0x90] ^= 1;
  const bad = await probe('snp', { quoteB64: wrap(changed), vcekDerB64 });
  assert.equal(bad.snp.verdict.status, 'failed', JSON.stringify(bad.snp));
  assert.match(bad.snp.verdict.error, /^quote: /);

  const missing = await probe('snp', { quoteB64: wrap(report), vcekDerB64: '   ' });
  assert.deepEqual(missing.snp.verdict, { status: 'unavailable', reason: 'missing_quote_or_vcek' });
});
