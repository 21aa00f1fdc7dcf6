import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { whenPageIdle } from '@/kit/pageIdle';
import {
  isLocaleFirstScreenLoaded,
  isLocaleLoaded,
  loadLocale,
  loadRestOfEnglish,
  onMissedTextsLoaded,
  readLocaleFromQuery,
  readStoredLocale,
  resolveLocale,
  stripLocaleParams,
  translate,
  writeLocalePreference,
  type LocalePreference,
  type TranslationKeyLike,
  type TranslationParams,
  notePageLocale,
} from './i18n';
import { LocaleContext, type LocaleContextValue } from './LocaleContext';

export function LocaleProvider({ children }: { children: ReactNode }) {
  // A "lang" or "locale" query at start is read with the first render (the first screen shows
  // in it, and a screen's own first effects may rewrite the address before this one's run).
  const [fromQuery] = useState(() => readLocaleFromQuery(window.location.search));
  const [preference, setPreferenceState] = useState<LocalePreference>(
    () => fromQuery ?? readStoredLocale() ?? 'auto',
  );
  const locale = useMemo(
    () => (preference === 'auto' ? resolveLocale() : preference),
    [preference],
  );
  // Told while rendering, before any part below loads its script: a later script waits for the
  // texts of this locale (see `whenPageLocaleLoaded`).
  notePageLocale(locale);

  const setPreference = useCallback((next: LocalePreference) => {
    writeLocalePreference(next);
    setPreferenceState(next);
  }, []);

  // A "lang" or "locale" query switches the language once at start and leaves the address.
  useEffect(() => {
    if (!fromQuery) return;
    writeLocalePreference(fromQuery);
    const { pathname, search, hash } = window.location;
    const current = `${pathname}${search}${hash}`;
    const stripped = stripLocaleParams(current);
    if (stripped !== current) {
      window.history.replaceState({}, '', stripped);
      // Let a history router above the page pick up the address without the parameters.
      window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
    }
  }, [fromQuery]);

  // A catalogue that is not loaded yet is fetched; the texts follow once it is there. A first
  // screen that shows in its language already gets the rest of it once the screen is up.
  const [loadedCount, setLoadedCount] = useState(0);
  useEffect(() => {
    if (isLocaleLoaded(locale)) return;
    let current = true;
    const load = () =>
      void loadLocale(locale).then(
        () => current && setLoadedCount((n) => n + 1),
        () => undefined, // the English texts stay; the next switch tries again
      );
    const cancel = isLocaleFirstScreenLoaded(locale) ? whenPageIdle(load) : (load(), undefined);
    return () => {
      current = false;
      cancel?.();
    };
  }, [locale]);

  // The English texts the first screen does not use come once it shows; a text that was asked
  // for before them is shown again when they are there.
  useEffect(() => whenPageIdle(() => void loadRestOfEnglish().catch(() => undefined)), []);
  useEffect(() => onMissedTextsLoaded(() => setLoadedCount((n) => n + 1)), []);

  useEffect(() => {
    document.documentElement.lang = locale === 'zh-CN' ? 'zh-CN' : 'en';
  }, [locale]);

  const t = useCallback(
    (key: TranslationKeyLike, params?: TranslationParams) => translate(locale, key, params),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a newly loaded catalogue changes the texts
    [locale, loadedCount],
  );

  const value = useMemo<LocaleContextValue>(
    () => ({ locale, preference, setPreference, t }),
    [locale, preference, setPreference, t],
  );
  return <LocaleContext.Provider value={value}>{children}</LocaleContext.Provider>;
}
