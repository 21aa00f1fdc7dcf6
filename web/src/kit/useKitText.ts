// The kit's own texts (labels of its controls) in the page's language. A kit component drawn
// without a locale around it (a test of the kit alone) reads its English text.
import { useContext } from 'react';
import { LocaleContext } from '@/locales/LocaleContext';
import type { TranslationKeyLike } from '@/locales/i18n';

export function useKitText(): (key: TranslationKeyLike, english: string) => string {
  const locale = useContext(LocaleContext);
  return (key, english) => locale?.t(key) ?? english;
}
