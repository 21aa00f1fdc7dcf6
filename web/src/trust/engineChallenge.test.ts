import { describe, expect, it } from 'vitest';
import { bytesToBase64Url } from '@/channel/base64url';
import {
  checkChallengeClaims,
  checkChallengeReport,
  type ChallengeExpectation,
  type EngineChallengeResponse,
} from './engineChallenge';
import type { EngineTrustBundle } from './engineTrustRecords';
import { challengeCanonicalLaunchDigest } from './localSnpVerify';
import { bytesToHex, sha256, utf8 } from './trustBytes';
import { testBundle } from './trustTestSupport';

const POLICY_ID = 'policy-1';

function snpReport(measurementByte: number, chipByte: number): Uint8Array<ArrayBuffer> {
  const report = new Uint8Array(1184);
  report.fill(measurementByte, 144, 192);
  report.fill(chipByte, 0x1a0, 0x1e0);
  return report;
}

function snpBundle(chipByte: number): EngineTrustBundle {
  const wrapper = { v: 2, kind: 'sev-snp', report_b64: bytesToBase64Url(snpReport(1, chipByte)) };
  const base = testBundle();
  return testBundle({
    attestation: {
      ...base.attestation,
      cpu_tee: {
        ...base.attestation!.cpu_tee,
        kind: 'sev-snp',
        quote: bytesToBase64Url(utf8.encode(JSON.stringify(wrapper))),
      },
    },
  });
}

async function answerFor(bundle: EngineTrustBundle): Promise<EngineChallengeResponse> {
  return {
    challenge_nonce_b64: 'n',
    schema_version: 1,
    report_data_version: 1,
    engine: {
      engine_id: bundle.engine_id,
      policy_hash: bytesToHex(await sha256(utf8.encode(POLICY_ID))),
      measurement: { launch_digest: await pinnedDigest(1), image_digest: 'd'.repeat(64) },
    },
    epoch: {
      epoch_id: bundle.epoch_id,
      not_before: bundle.not_before!,
      not_after: bundle.not_after!,
      usage_signing_public: bundle.identity.ed25519_public,
      mlkem_encapsulation_key: bundle.hybrid.mlkem_encapsulation_key,
      x25519_public: bundle.hybrid.x25519_public,
    },
    cpu: { quote_b64: '' },
  };
}

function pinnedDigest(measurementByte: number): Promise<string> {
  return challengeCanonicalLaunchDigest(bytesToHex(new Uint8Array(48).fill(measurementByte)));
}

describe('the challenge answer is about the bundle about to be sealed to', () => {
  const bundle = testBundle();
  const expected: ChallengeExpectation = { bundle, policyId: POLICY_ID };
  type Edit = (answer: EngineChallengeResponse) => void;

  it.each<[string, Edit, string | null]>([
    ['the same engine, epoch, keys and policy', () => undefined, null],
    ['keys written with padding', (a) => (a.epoch.x25519_public += '='), null],
    ['another engine', (a) => (a.engine.engine_id = 'engine-2'), 'challenge_engine_mismatch'],
    ['another epoch', (a) => (a.epoch.epoch_id = 'epoch-2'), 'challenge_epoch_keys_mismatch'],
    [
      'another window',
      (a) => (a.epoch.not_after = '2026-06-03T00:00:00.000Z'),
      'challenge_epoch_keys_mismatch',
    ],
    [
      'another ML-KEM key',
      (a) => (a.epoch.mlkem_encapsulation_key = 'cmVsYXk'),
      'challenge_epoch_keys_mismatch',
    ],
    [
      'another X25519 key',
      (a) => (a.epoch.x25519_public = 'cmVsYXk'),
      'challenge_epoch_keys_mismatch',
    ],
    [
      'another signing key',
      (a) => (a.epoch.usage_signing_public = 'cmVsYXk'),
      'challenge_epoch_keys_mismatch',
    ],
    ['another policy', (a) => (a.engine.policy_hash = 'e'.repeat(64)), 'challenge_policy_mismatch'],
  ])('%s: %s', async (_name, edit, reason) => {
    const answer = await answerFor(bundle);
    edit(answer);
    const outcome = await checkChallengeClaims(answer, expected).then(
      () => null,
      (error: { reason: string }) => error.reason,
    );
    expect(outcome).toBe(reason);
  });

  it('a policy named by its own 64 hex digits is compared as they are', async () => {
    const answer = await answerFor(bundle);
    answer.engine.policy_hash = 'AB'.repeat(32);
    await expect(
      checkChallengeClaims(answer, { bundle, policyId: 'ab'.repeat(32) }),
    ).resolves.toBeUndefined();
  });
});

describe("the challenge report is the bundle's measurement on the bundle's chip", () => {
  it.each<[string, number, number, number, string | null]>([
    // name, bundle chip, report measurement, report chip, expected reason
    ['the pinned measurement on the same chip', 7, 1, 7, null],
    ['another measurement', 7, 2, 7, 'challenge_measurement_not_allowed'],
    ['another chip', 7, 1, 8, 'challenge_chip_mismatch'],
  ])('%s', async (_name, bundleChip, measurement, chip, reason) => {
    const bundle = snpBundle(bundleChip);
    const answer = await answerFor(bundle);
    const expected = { bundle, policyId: POLICY_ID, launchDigest: await pinnedDigest(1) };
    const outcome = await checkChallengeReport(answer, snpReport(measurement, chip), expected).then(
      () => null,
      (error: { reason: string }) => error.reason,
    );
    expect(outcome).toBe(reason);
  });

  it('a claimed measurement other than the pinned one is refused', async () => {
    const bundle = snpBundle(7);
    const answer = await answerFor(bundle);
    answer.engine.measurement.launch_digest = 'f'.repeat(64);
    await expect(
      checkChallengeReport(answer, snpReport(1, 7), {
        bundle,
        policyId: POLICY_ID,
        launchDigest: await pinnedDigest(1),
      }),
    ).rejects.toMatchObject({ reason: 'challenge_measurement_mismatch' });
  });

  it('a report too short to carry a chip id is refused for an SEV-SNP bundle', async () => {
    const bundle = snpBundle(7);
    await expect(
      checkChallengeReport(await answerFor(bundle), new Uint8Array(144), {
        bundle,
        policyId: POLICY_ID,
      }),
    ).rejects.toMatchObject({ reason: 'challenge_chip_mismatch' });
  });

  it('a development bundle (no hardware report) has no measurement or chip to tie', async () => {
    const bundle = testBundle();
    await expect(
      checkChallengeReport(await answerFor(bundle), new Uint8Array(144), {
        bundle,
        policyId: POLICY_ID,
      }),
    ).resolves.toBeUndefined();
  });
});
