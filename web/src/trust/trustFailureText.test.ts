import { afterEach, describe, expect, it } from 'vitest';
import { en } from '../locales/en';
import { translate } from '../locales/i18n';
import {
  engineTrustErrorKey,
  engineTrustFailureMessage,
  platformErrorKey,
  platformFailureMessage,
  trustFailureText,
} from './trustFailureText';
import {
  confidentialTrustState,
  reportTrustFailure,
  resetConfidentialTrustState,
  setReadinessEnvironment,
  trustErrorText,
} from './confidentialReadiness';
import { EngineTrustError } from './engineTrustRecords';
import { PlatformTrustError } from './platformTrust';

describe('platformErrorKey', () => {
  it.each([
    ['gateway_hash_not_published', true, 'gateway_hash_updating_pending'],
    ['gateway_hash_not_published', false, 'gateway_hash_updating'],
    ['gateway_hash_updating', true, 'gateway_hash_updating'],
    ['gateway_hash_updating', false, 'gateway_hash_updating'],
    ['platform_fetch_failed', false, 'platform_fetch_failed'],
    ['manifest_fetch_failed', false, 'manifest_fetch_failed'],
    ['attestation_failed', false, 'attestation_failed'],
    ['local_quote_required', false, 'local_quote_required'],
    ['golden_digests_mismatch', false, 'golden_digests_mismatch'],
    ['golden_digests_unavailable', false, 'golden_digests_unavailable'],
    ['verify_failed', false, 'verify_failed'],
    ['platform_manifest_unverified', true, 'platform_manifest_unverified'],
    ['something_new', false, 'verify_failed'],
    ['', false, 'verify_failed'],
  ])('%s (retrying %s) → %s', (reason, retrying, last) => {
    const key = platformErrorKey(reason, retrying);
    expect(key).toBe(`confidential.platformError.${last}`);
    expect(en).toHaveProperty([key]);
  });
});

describe('engineTrustErrorKey', () => {
  it.each([
    ['trust_fetch_failed', 'fetchFailed'],
    ['epoch_unavailable', 'epochUnavailable'],
    ['engine_unhealthy', 'engineUnhealthy'],
    ['invalid_cpu_quote', 'invalidQuote'],
    ['unsupported_quote_version', 'invalidQuote'],
    ['quote_stale', 'quoteStale'],
    ['quote_from_future', 'quoteFromFuture'],
    ['epoch_expired', 'epochExpired'],
    ['invalid_identity_signature', 'invalidIdentity'],
    ['ed25519_mismatch', 'ed25519Mismatch'],
    ['tls_cert_mismatch', 'tlsMismatch'],
    ['engine_hash_not_allowed', 'engineHash'],
    ['engine_hash_bundle_mismatch', 'engineHash'],
    ['engine_hash_not_published', 'engineHash'],
    ['vllm_hash_not_allowed', 'vllmHash'],
    ['vllm_hash_bundle_mismatch', 'vllmHash'],
    ['vllm_version_mismatch', 'vllmVersion'],
    ['engine_version_mismatch', 'engineVersion'],
    ['vllm_release_fetch_failed', 'vllmRelease'],
    ['vllm_hash_not_on_release', 'vllmReleaseHash'],
    ['engine_hash_not_on_release', 'engineReleaseHash'],
    ['kiv_hash_not_on_release', 'kivReleaseHash'],
    ['brantel_hash_not_on_release', 'brantelReleaseHash'],
    ['verdict_not_pass', 'verdictFailed'],
    ['invalid_gpu_evidence', 'gpuEvidence'],
    ['golden_digests_mismatch', 'goldenDigestsMismatch'],
    ['golden_digests_unavailable', 'goldenDigestsUnavailable'],
    ['platform_manifest_unverified', 'platformManifestUnverified'],
    ['epoch_evidence_invalid', 'epochEvidenceInvalid'],
    ['epoch_evidence_required', 'epochEvidenceRequired'],
    ['local_quote_required', 'localQuoteRequired'],
    ['challenge_failed', 'challengeFailed'],
    ['verify_failed', 'generic'],
    ['not_a_reason', 'generic'],
    ['toString', 'generic'],
    ['', 'generic'],
  ])('%s → %s', (reason, last) => {
    const key = engineTrustErrorKey(reason);
    expect(key).toBe(`confidential.trustError.${last}`);
    expect(en).toHaveProperty([key]);
  });
});

describe('trustFailureText', () => {
  const long = 'x'.repeat(300);
  it.each([
    {
      name: 'plain reason ignores the message',
      reason: 'quote_stale',
      message: 'late',
      shown: 'T',
    },
    {
      name: 'detail reason appends the message',
      reason: 'engine_version_mismatch',
      message: ' got 1.2 ',
      shown: 'T (got 1.2)',
    },
    {
      name: 'vLLM version detail',
      reason: 'vllm_version_mismatch',
      message: 'v0.9',
      shown: 'T (v0.9)',
    },
    {
      name: 'golden digests detail',
      reason: 'golden_digests_mismatch',
      message: 'abc',
      shown: 'T (abc)',
    },
    {
      name: 'unpublished hash detail',
      reason: 'engine_hash_not_published',
      message: 'sha',
      shown: 'T (sha)',
    },
    {
      name: 'message equal to the reason',
      reason: 'engine_version_mismatch',
      message: 'engine_version_mismatch',
      shown: 'T',
    },
    { name: 'blank message', reason: 'engine_version_mismatch', message: '   ', shown: 'T' },
    { name: 'no message', reason: 'engine_version_mismatch', message: undefined, shown: 'T' },
    {
      name: '280 characters kept whole',
      reason: 'engine_version_mismatch',
      message: long.slice(0, 280),
      shown: `T (${long.slice(0, 280)})`,
    },
    {
      name: '281 characters cut to 277 and an ellipsis',
      reason: 'engine_version_mismatch',
      message: long.slice(0, 281),
      shown: `T (${long.slice(0, 277)}…)`,
    },
    {
      name: 'cut counts characters, not UTF-16 units',
      reason: 'golden_digests_mismatch',
      message: '😀'.repeat(290),
      shown: `T (${'😀'.repeat(277)}…)`,
    },
  ])('$name', ({ reason, message, shown }) => {
    expect(trustFailureText('T', reason, message)).toBe(shown);
  });

  it('builds the shown message from the catalogue in either locale', () => {
    const zh = (key: string) => translate('zh-CN', key);
    expect(engineTrustFailureMessage(zh, 'engine_version_mismatch', '1.4.0')).toBe(
      `${translate('zh-CN', 'confidential.trustError.engineVersion')} (1.4.0)`,
    );
    expect(
      platformFailureMessage((key) => translate('en', key), 'gateway_hash_not_published', true),
    ).toBe('Verifying gateway attestation while the inference pool migrates…');
  });
});

describe('trustErrorText', () => {
  const t = (key: string) => translate('en', key);

  it('reads a failure as its reason text, else as the collapsed message cut at 480', () => {
    expect(trustErrorText(new EngineTrustError('verify_failed', 'verify_failed'), t)).toBe(
      'Engine trust verification failed.',
    );
    expect(trustErrorText(new PlatformTrustError('local_quote_required', 'x'), t)).toBe(
      platformFailureMessage(t, 'local_quote_required'),
    );
    // A platform failure shows its text alone, also for a reason whose engine twin adds detail.
    expect(
      trustErrorText(new PlatformTrustError('golden_digests_mismatch', 'golden_version_x'), t),
    ).toBe(t('confidential.platformError.golden_digests_mismatch'));
    const long = trustErrorText(new Error(`a  \n b ${'x'.repeat(600)}`), t);
    expect(long.startsWith('a b x')).toBe(true);
    expect([...long]).toHaveLength(481);
    expect(long.endsWith('…')).toBe(true);
  });
});

describe('reportTrustFailure', () => {
  afterEach(() => {
    setReadinessEnvironment(null);
    resetConfidentialTrustState();
  });

  it.each([
    ['outside a messenger app', null, []],
    [
      "inside a messenger app's browser",
      { isInApp: true, kind: 'wechat' as const, suggestedBrowser: 'Safari' as const },
      [
        'Engine trust verification failed\n\nThe engine did not answer.\n\n' +
          'If you opened this link from WeChat, Telegram, or another app, copy the URL and open it in Safari instead.',
      ],
    ],
  ])(
    'keeps the text as the trust error and alerts with the way out only %s',
    (_name, inApp, alerts) => {
      const shown: string[] = [];
      setReadinessEnvironment({
        inAppBrowser: () => inApp,
        blockingAlert: (text) => shown.push(text),
      });
      expect(
        reportTrustFailure('Engine trust verification failed', 'The engine did not answer.'),
      ).toBe('The engine did not answer.');
      expect(confidentialTrustState().confidentialTrustError).toBe('The engine did not answer.');
      expect(shown).toEqual(alerts);
    },
  );
});
