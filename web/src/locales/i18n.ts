// Locale machinery usable outside components: the two locales, the stored preference, the
// lookup with its fallbacks and placeholders, locale switching from the address, and the
// locale-bound notices of stopped replies.
import { loadOnFirstUse } from '@/kit/sharedFunctions';
import type { TranslationKey } from './en';
import { firstScreenEnglish, firstScreenEnglishIsWhole } from './englishFirstScreen';
import { receiveRestOfTexts } from './restOfTexts';

export type AppLocale = 'en' | 'zh-CN';
export type LocalePreference = 'auto' | AppLocale;
export type TranslationParams = Record<string, string | number>;
/** A catalogue key; other texts are accepted so that keys built from codes still type-check. */
export type TranslationKeyLike = TranslationKey | (string & {});

export const supportedLocales: readonly AppLocale[] = ['en', 'zh-CN'];
export const LOCALE_STORAGE_KEY = 'quorvel.locale';

/**
 * The English texts the page has: those of the first screen come with the page's first script,
 * the rest arrive once it shows (`loadRestOfEnglish`). Every later script that uses one of the
 * rest loads them before it runs, so nothing outside the first screen finds a text missing.
 */
const english = firstScreenEnglish as Record<string, string>;
let restOfEnglishLoaded = firstScreenEnglishIsWhole;
let missedBeforeRest = false;
const restOfEnglishListeners = new Set<() => void>();

/**
 * The catalogues. English is built in (it is every other locale's fallback); the Chinese one
 * is two scripts of its own: its first screen's texts, loaded before the page first shows in
 * Chinese, and the rest (`loadLocale`). Until they are there its lookups fall back to English.
 */
export const translationTables: Record<AppLocale, Readonly<Record<string, string>>> = {
  en: english,
  'zh-CN': {},
};

/** Called by the script with the rest of the English texts when it runs. */
export function addRestOfEnglish(texts: Readonly<Record<string, string>>): void {
  Object.assign(english, texts);
  restOfEnglishLoaded = true;
  missedTextsArrived();
}

// A lookup that found its text missing asked for it; what showed without it shows again.
function missedTextsArrived(): void {
  const missed = missedBeforeRest;
  missedBeforeRest = false;
  if (missed) for (const listener of restOfEnglishListeners) listener();
}

const importRestOfEnglish = loadOnFirstUse(() => import('./englishRest').then(() => undefined));

/** Loads the English texts the first screen does not use, once; a failed load is tried again. */
export function loadRestOfEnglish(): Promise<void> {
  return restOfEnglishLoaded ? Promise.resolve() : importRestOfEnglish();
}

/**
 * Calls `listener` when the rest of the English texts arrive after a lookup found its text
 * missing, so what was shown without it is shown again; returns the unsubscribe.
 */
export function onMissedTextsLoaded(listener: () => void): () => void {
  restOfEnglishListeners.add(listener);
  return () => restOfEnglishListeners.delete(listener);
}

/** The performance mark left by a lookup whose English text had not arrived yet. */
export const TEXT_MISSING_MARK = 'quorvel:text-missing';

// Catalogue keys are dotted names ("settings.title"); other texts given to `translate` are shown
// as they are.
const CATALOGUE_KEY = /^[A-Za-z][\w-]*(?:\.[\w-]+)+$/;

// Chinese comes in two scripts, split as English is: the first screen's texts, loaded before a
// first screen in Chinese shows, and the rest, loaded once it is up (or at once on a switch).
let chineseFirstScreenLoaded = false;
let chineseLoaded = false;

export function isLocaleLoaded(locale: AppLocale): boolean {
  return locale === 'en' || chineseLoaded;
}

/** Whether the texts of the first screen in `locale` are there (all of them for English). */
export function isLocaleFirstScreenLoaded(locale: AppLocale): boolean {
  return locale === 'en' || chineseFirstScreenLoaded;
}

const importChineseFirstScreen = loadOnFirstUse(() =>
  import('./chineseFirstScreen').then(({ firstScreenChinese, firstScreenChineseIsWhole }) => {
    translationTables['zh-CN'] = { ...firstScreenChinese, ...translationTables['zh-CN'] };
    chineseFirstScreenLoaded = true;
    if (firstScreenChineseIsWhole) chineseLoaded = true;
  }),
);
const importRestOfChinese = loadOnFirstUse(() => import('./chineseRest').then(() => undefined));

/** Called by the script with the rest of the Chinese texts when it runs. */
export function addRestOfChinese(texts: Readonly<Record<string, string>>): void {
  translationTables['zh-CN'] = { ...translationTables['zh-CN'], ...texts };
  chineseLoaded = true;
  missedTextsArrived();
}

/** Loads the texts of a locale's first screen once; a failed load is tried again on the next call. */
export function loadLocaleFirstScreen(locale: AppLocale): Promise<void> {
  return isLocaleFirstScreenLoaded(locale) ? Promise.resolve() : importChineseFirstScreen();
}

/** Loads a locale's whole catalogue once; a failed load is tried again on the next call. */
export function loadLocale(locale: AppLocale): Promise<void> {
  if (isLocaleLoaded(locale)) return Promise.resolve();
  return importChineseFirstScreen().then(() => (chineseLoaded ? undefined : importRestOfChinese()));
}

let pageLocale: AppLocale | undefined;

/** Records the locale the page shows; the locale provider calls it as it renders. */
export function notePageLocale(locale: AppLocale): void {
  pageLocale = locale;
}

/**
 * Resolves once every text of the locale the page shows is there. The script with the rest of
 * the English texts waits for it, so a part that loads after the first screen of a Chinese
 * page shows in Chinese from its first frame, not in English for a moment. A failed load
 * resolves too: the English texts stand in, as for any lookup, and the next use tries again.
 */
export function whenPageLocaleLoaded(): Promise<void> {
  const locale = pageLocale ?? resolveLocale();
  return isLocaleLoaded(locale) ? Promise.resolve() : loadLocale(locale).catch(() => undefined);
}

receiveRestOfTexts({ addRestOfEnglish, addRestOfChinese, whenPageLocaleLoaded });

export const outputNoticeKeys = {
  length: 'chat.output.limitNotice',
  timeout: 'chat.output.timeoutNotice',
  repetition: 'chat.output.repetitionNotice',
  continue: 'chat.output.continueUserPrompt',
  streamTimeoutError: 'chat.output.streamTimeoutError',
  streamTimeoutHint: 'chat.output.streamTimeoutHint',
} as const satisfies Record<string, TranslationKey>;

export function isSupportedLocale(value: string): value is AppLocale {
  return value === 'en' || value === 'zh-CN';
}

function storage(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

export function readStoredLocale(): AppLocale | undefined {
  try {
    const raw = storage()?.getItem(LOCALE_STORAGE_KEY);
    if (raw == null) return undefined;
    const trimmed = raw.trim();
    return isSupportedLocale(trimmed) ? trimmed : undefined;
  } catch {
    return undefined;
  }
}

export function writeLocalePreference(preference: LocalePreference): void {
  try {
    const store = storage();
    if (!store) return;
    if (preference === 'auto') store.removeItem(LOCALE_STORAGE_KEY);
    else store.setItem(LOCALE_STORAGE_KEY, preference);
  } catch {
    // the running page still switches in memory
  }
}

/** The locale for a browser language tag: any Chinese variant is zh-CN, everything else en. */
export function localeForBrowserLanguage(language: string | undefined | null): AppLocale {
  if (!language) return 'en';
  return language.toLowerCase().startsWith('zh') ? 'zh-CN' : 'en';
}

export function resolveLocale(): AppLocale {
  const stored = readStoredLocale();
  if (stored) return stored;
  if (typeof navigator === 'undefined') return 'en';
  return localeForBrowserLanguage(navigator.language);
}

export function translate(
  locale: AppLocale,
  key: TranslationKeyLike,
  params?: TranslationParams,
): string {
  const table = translationTables[locale];
  let text: string;
  if (Object.prototype.hasOwnProperty.call(table, key)) text = table[key] as string;
  else if (
    locale === 'zh-CN' &&
    chineseFirstScreenLoaded &&
    !chineseLoaded &&
    CATALOGUE_KEY.test(key)
  ) {
    // A Chinese text of the rest asked for before it came: English meanwhile, then the Chinese
    // text again once it is there.
    missedBeforeRest = true;
    void importRestOfChinese().catch(() => undefined);
    text = translate('en', key, undefined);
  } else if (Object.prototype.hasOwnProperty.call(english, key)) text = english[key]!;
  else if (!restOfEnglishLoaded && CATALOGUE_KEY.test(key)) {
    // A text of the rest asked for before it came: shown empty, then again once it is there.
    // The mark names it, so a test in the real window can tell that none was missing.
    missedBeforeRest = true;
    if (typeof performance !== 'undefined') performance.mark(TEXT_MISSING_MARK, { detail: key });
    void loadRestOfEnglish().catch(() => undefined);
    text = '';
  } else text = key;
  if (params) {
    for (const [name, value] of Object.entries(params)) {
      // split/join inserts the value literally (no "$" replacement patterns).
      text = text.split(`{{${name}}}`).join(String(value));
    }
  }
  return text;
}

export function translateTrimmed(locale: AppLocale, key: TranslationKeyLike): string {
  return translate(locale, key).trim();
}

export function normalizeLocaleTag(value: string | null | undefined): AppLocale | undefined {
  if (value == null || value === '') return undefined;
  const trimmed = value.trim();
  if (isSupportedLocale(trimmed)) return trimmed;
  const lower = trimmed.toLowerCase();
  if (lower === 'en' || lower === 'en-us') return 'en';
  if (lower === 'zh' || lower === 'zh-cn' || lower === 'zh-hans') return 'zh-CN';
  return undefined;
}

export function readLocaleFromQuery(query: string | null | undefined): AppLocale | undefined {
  if (!query) return undefined;
  const params = new URLSearchParams(query.startsWith('?') ? query.slice(1) : query);
  const lang = params.get('lang');
  if (lang !== null) return normalizeLocaleTag(lang);
  return normalizeLocaleTag(params.get('locale'));
}

/** Removes every "lang" and "locale" parameter; returns the address unchanged when none was there. */
export function stripLocaleParams(address: string): string {
  let url: URL;
  try {
    url = new URL(address, 'http://localhost');
  } catch {
    return address;
  }
  if (!url.searchParams.has('lang') && !url.searchParams.has('locale')) return address;
  url.searchParams.delete('lang');
  url.searchParams.delete('locale');
  const query = url.searchParams.toString();
  return `${url.pathname}${query ? `?${query}` : ''}${url.hash}`;
}

function stopNotice(key: TranslationKey, locale: AppLocale): string {
  return `\n\n*${translateTrimmed(locale, key)}*`;
}

export function outputLimitNotice(locale: AppLocale = resolveLocale()): string {
  return stopNotice(outputNoticeKeys.length, locale);
}

export function outputTimeoutNotice(locale: AppLocale = resolveLocale()): string {
  return stopNotice(outputNoticeKeys.timeout, locale);
}

export function outputRepetitionNotice(locale: AppLocale = resolveLocale()): string {
  return stopNotice(outputNoticeKeys.repetition, locale);
}

export function continueReplyPrompt(locale: AppLocale = resolveLocale()): string {
  return translateTrimmed(locale, outputNoticeKeys.continue);
}

/** Whole seconds of a millisecond duration, halves rounded up. */
function wholeSeconds(ms: number): number {
  return Math.floor(ms / 1000 + 0.5);
}

export function streamTimeoutErrorText(ms: number, locale: AppLocale = resolveLocale()): string {
  return translate(locale, outputNoticeKeys.streamTimeoutError, { sec: wholeSeconds(ms) });
}

export function streamTimeoutHintText(ms: number, locale: AppLocale = resolveLocale()): string {
  return translate(locale, outputNoticeKeys.streamTimeoutHint, { sec: wholeSeconds(ms) });
}

export function containsNoticeInAnyLocale(text: string, key: TranslationKeyLike): boolean {
  return supportedLocales.some((locale) => {
    const notice = translateTrimmed(locale, key);
    return notice !== '' && text.includes(notice);
  });
}

export function isOutputLimitStop(text: string): boolean {
  return (
    text.includes('output token limit') || containsNoticeInAnyLocale(text, outputNoticeKeys.length)
  );
}

export function isOutputRepetitionStop(text: string): boolean {
  return (
    text.includes('repetitive loop') || containsNoticeInAnyLocale(text, outputNoticeKeys.repetition)
  );
}

export function isOutputTimeoutStop(text: string): boolean {
  return (
    text.includes('timed out before completion') ||
    containsNoticeInAnyLocale(text, outputNoticeKeys.timeout)
  );
}
