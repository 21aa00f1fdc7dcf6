// The signature scheme and detail of a trust record in the page's language. The records keep the
// texts they were made with (the scheme in English, the detail in the language of the moment the
// engine was verified, English while the Chinese texts were still loading); the known texts are
// shown translated, any other as it is.
import { translate, type TranslationKeyLike } from '@/locales/i18n';

const ALGORITHM_KEYS = [
  'trustStatus.algorithm.cpuProductionSnp',
  'trustStatus.algorithm.cpuProductionTdx',
  'trustStatus.algorithm.cpuMockSnp',
  'trustStatus.algorithm.cpuMockTdx',
  'trustStatus.algorithm.cpuLocalSnp',
  'trustStatus.algorithm.cpuAssertedSnp',
  'trustStatus.algorithm.cpuAssertedTdx',
  'trustStatus.algorithm.gpuGatewayPlatform',
  'trustStatus.algorithm.gpuMock',
  'trustStatus.algorithm.gpuSignature',
  'trustStatus.algorithm.gpuNotApplicable',
  'trustStatus.algorithm.bindingMockSnp',
  'trustStatus.algorithm.bindingMockTdx',
] as const;

let keyByEnglish: Map<string, string> | null = null;

export function algorithmText(algorithm: string, t: (key: TranslationKeyLike) => string): string {
  keyByEnglish ??= new Map(ALGORITHM_KEYS.map((key) => [translate('en', key), key]));
  const key = keyByEnglish.get(algorithm);
  return key ? t(key) : algorithm;
}

const DETAIL_KEYS = [
  'trustStatus.evidence.cpuFailed',
  'trustStatus.evidence.cpuMockAmd',
  'trustStatus.evidence.cpuMockIntel',
  'trustStatus.evidence.gpuFailed',
  'trustStatus.evidence.gpuMock',
  'trustStatus.evidence.bindingOk',
  'trustStatus.evidence.bindingFailed',
  'trustStatus.evidence.identityOk',
  'trustStatus.evidence.identityFailed',
  'trustStatus.evidence.cpuProduction',
  'trustStatus.evidence.gpuPlaceholder',
  'trustStatus.evidence.gpuVerdictPass',
  'trustStatus.evidence.gpuVerdictFailed',
  'trustStatus.evidence.gpuNotApplicable',
  'trustStatus.evidence.gpuGatewayVerified',
  'trustStatus.evidence.gpuPolicyFailed',
  'trustStatus.evidence.bindingParsed',
] as const;

let detailKeyByEnglish: Map<string, string> | null = null;

export function evidenceDetailText(detail: string, t: (key: TranslationKeyLike) => string): string {
  detailKeyByEnglish ??= new Map(DETAIL_KEYS.map((key) => [translate('en', key), key]));
  const key =
    detailKeyByEnglish.get(detail) ?? DETAIL_KEYS.find((k) => translate('zh-CN', k) === detail);
  return key ? t(key) : detail;
}
