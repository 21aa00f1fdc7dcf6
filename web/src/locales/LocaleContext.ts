import { createContext, useContext } from 'react';
import type { AppLocale, LocalePreference, TranslationKeyLike, TranslationParams } from './i18n';

export interface LocaleContextValue {
  locale: AppLocale;
  preference: LocalePreference;
  setPreference: (preference: LocalePreference) => void;
  t: (key: TranslationKeyLike, params?: TranslationParams) => string;
}

export const LocaleContext = createContext<LocaleContextValue | null>(null);

export function useLocale(): LocaleContextValue {
  const value = useContext(LocaleContext);
  if (!value) throw new Error('useLocale must be used within LocaleProvider');
  return value;
}
