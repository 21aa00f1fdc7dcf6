// The signature scheme of a trust record in the page's language. The records keep the scheme's
// English text (it is part of the evidence they store); the known schemes are shown translated,
// any other as it is.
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
