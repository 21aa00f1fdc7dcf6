import { beforeAll, describe, expect, it } from 'vitest';
import { loadLocale, translate } from '@/locales/i18n';
import { algorithmText, evidenceDetailText } from './algorithmText';

const chinese = (key: string) => translate('zh-CN', key);

beforeAll(() => loadLocale('zh-CN'));

describe('the signature scheme of a trust record', () => {
  // The schemes exactly as the evidence records write them.
  it.each([
    [
      'SEV-SNP report — AMD ARK/ASK/VCEK chain (production)',
      'SEV-SNP 报告 — AMD ARK/ASK/VCEK 证书链（正式环境）',
    ],
    [
      'TDX quote — Intel PCS/PCK chain (production)',
      'TDX 证明报告 — Intel PCS/PCK 证书链（正式环境）',
    ],
    ['SEV-SNP report — HMAC-SHA256 (dev mock)', 'SEV-SNP 报告 — HMAC-SHA256（开发模拟）'],
    ['TDX quote — HMAC-SHA256 (dev mock)', 'TDX 证明报告 — HMAC-SHA256（开发模拟）'],
    [
      'SEV-SNP report — AMD ARK/ASK/VCEK chain (local)',
      'SEV-SNP 报告 — AMD ARK/ASK/VCEK 证书链（本机验证）',
    ],
    ['AMD SEV-SNP — gateway-asserted quote', 'AMD SEV-SNP — 网关声明的证明报告'],
    ['Intel TDX — gateway-asserted quote', 'Intel TDX — 网关声明的证明报告'],
    ['GPU confidential — not applicable (gateway platform)', 'GPU 机密计算 — 不适用（网关平台）'],
    ['GPU confidential — mock evidence (dev)', 'GPU 机密计算 — 模拟证据（开发环境）'],
    ['GPU confidential — evidence signature', 'GPU 机密计算 — 证据签名'],
    ['NVIDIA Confidential Compute — not applicable', 'NVIDIA Confidential Compute — 不适用'],
    [
      'TDX development quote — epoch keys in HMAC-SHA256 claims',
      'TDX 开发用证明报告 — 密钥周期的密钥列于 HMAC-SHA256 签名声明中',
    ],
    // Names of schemes and signing domains stay as they are.
    ['Ed25519 — KIV-ENGINE-EPHEMERAL', 'Ed25519 — KIV-ENGINE-EPHEMERAL'],
    ['SEV-NP — gateway-asserted quote', 'SEV-NP — gateway-asserted quote'],
  ])('%s', (english, shown) => {
    expect(algorithmText(english, chinese)).toBe(shown);
    expect(algorithmText(english, (key) => translate('en', key))).toBe(english);
  });
});

describe('the detail of a trust record', () => {
  const english = (key: string) => translate('en', key);
  // A record made while the page was English (or before the Chinese texts came) is drawn in the
  // language of the page, and one made in Chinese is drawn in English on an English page.
  it.each([
    ['trustStatus.evidence.cpuMockAmd', /^正式环境通过 KDS/],
    ['trustStatus.evidence.bindingOk', /^周期密钥已在开发用证明报告/],
    ['trustStatus.evidence.gpuMock', /^正式环境验证 NVIDIA/],
    ['trustStatus.evidence.identityOk', /^临时周期密钥/],
  ])('%s', (key, shownInChinese) => {
    expect(evidenceDetailText(english(key), chinese)).toMatch(shownInChinese);
    expect(evidenceDetailText(chinese(key), english)).toBe(english(key));
  });

  it('keeps a detail it does not know as it is', () => {
    expect(evidenceDetailText('CC mode ON · something new', chinese)).toBe(
      'CC mode ON · something new',
    );
  });
});
