import { describe, expect, it } from 'vitest';
import { translate } from '@/locales/i18n';
import type { VerifiedPlatform } from '@/trust/platformRecord';
import { PLATFORM_LINE_KEYS, platformLineState, type PlatformLineInput } from './platformTrustLine';
import { gatewayRows } from './TrustEvidence';

function platform(evidence?: VerifiedPlatform['evidence']): VerifiedPlatform {
  return {
    gatewayId: 'gw-1',
    buildVersion: '1.0.0',
    gatewayBinarySha256: 'a'.repeat(64),
    policyId: 'policy-1',
    manifestUrl: 'https://gw.test/v1/platform/binaries/manifest',
    verifiedAt: 0,
    cpuKind: 'tdx',
    ...(evidence ? { evidence } : {}),
    publishedManifest: {} as VerifiedPlatform['publishedManifest'],
    gatewayReleaseSource: 'active',
  };
}

const base: PlatformLineInput = {
  signedIn: true,
  platform: platform('hardware'),
  fresh: true,
  unreachable: false,
};

describe('the gateway platform line', () => {
  it.each([
    ['signed out', { signedIn: false }, 'signed_out'],
    ['unreachable', { unreachable: true }, 'unreachable'],
    ['expired', { fresh: false }, 'expired'],
    ['development evidence', { platform: platform('development') }, 'development'],
    ['a record that does not say', { platform: platform() }, 'development'],
    ['hardware evidence', {}, 'hardware'],
    ['no record', { platform: null }, null],
  ] as const)('%s', (_name, change, state) => {
    expect(platformLineState({ ...base, ...change })).toBe(state);
  });

  it.each(['en', 'zh-CN'] as const)('claims verified only for hardware evidence (%s)', (locale) => {
    const verified = translate(locale, PLATFORM_LINE_KEYS.hardware);
    for (const state of ['signed_out', 'unreachable', 'expired', 'development'] as const) {
      const text = translate(locale, PLATFORM_LINE_KEYS[state]);
      expect(text).not.toBe(verified);
      expect(text).not.toContain('{{');
    }
    expect(translate(locale, PLATFORM_LINE_KEYS.development)).toMatch(
      locale === 'en' ? /not hardware-attested/ : /并非硬件/,
    );
  });

  it('names development evidence on the gateway rows, and only development evidence', () => {
    const t = (key: Parameters<typeof translate>[1], params?: Parameters<typeof translate>[2]) =>
      translate('en', key, params);
    const rows = (p: VerifiedPlatform) => Object.fromEntries(gatewayRows(p, t));
    expect(rows(platform('development'))).toMatchObject({
      'trustStatus.reportEvidence': 'Development evidence (not hardware-attested)',
      'trustStatus.reportCpu': 'tdx (development test quote)',
    });
    expect(rows(platform('hardware'))).toMatchObject({
      'trustStatus.reportEvidence': 'Hardware attestation',
      'trustStatus.reportCpu': 'tdx',
    });
  });
});
