import { afterEach, describe, expect, it, vi } from 'vitest';
import { en } from './en';
import {
  containsNoticeInAnyLocale,
  isOutputLimitStop,
  isOutputRepetitionStop,
  isOutputTimeoutStop,
  normalizeLocaleTag,
  outputLimitNotice,
  readLocaleFromQuery,
  readStoredLocale,
  resolveLocale,
  streamTimeoutErrorText,
  stripLocaleParams,
  translate,
  translationTables,
  writeLocalePreference,
} from './i18n';
import { zhCN } from './zh-CN';

afterEach(() => vi.unstubAllGlobals());

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]!).sort();
}

describe('catalogue', () => {
  it('has the same keys in both locales', () => {
    expect(Object.keys(zhCN).sort()).toEqual(Object.keys(en).sort());
  });

  it.each(Object.keys(en))('%s carries the same placeholders in both locales', (key) => {
    expect(placeholders(zhCN[key as keyof typeof en])).toEqual(
      placeholders(en[key as keyof typeof en]),
    );
  });

  it.each([
    'app.name',
    'common.appName',
    'chat.assistantName',
    'settings.languageEn',
    'settings.languageZh',
  ])('%s reads the same in both locales', (key) => {
    expect(translationTables['zh-CN'][key]).toBe(translationTables.en[key]);
  });
});

describe('translate', () => {
  afterEach(() => {
    const tables = translationTables as Record<string, Record<string, string>>;
    for (const table of Object.values(tables))
      for (const key of Object.keys(table)) if (key.startsWith('test.')) delete table[key];
  });

  it.each([
    {
      name: 'Chinese text',
      locale: 'zh-CN',
      key: 'diagnostics.copy',
      params: undefined,
      out: '复制',
    },
    {
      name: 'English-only key falls back',
      locale: 'zh-CN',
      key: 'test.onlyEnglish',
      params: undefined,
      out: 'Only English',
    },
    {
      name: 'unknown key yields the key',
      locale: 'zh-CN',
      key: 'no.such.key',
      params: undefined,
      out: 'no.such.key',
    },
    {
      name: 'placeholder filled',
      locale: 'en',
      key: 'test.tools',
      params: { count: 3 },
      out: '3 tools',
    },
    {
      name: 'placeholder kept without params',
      locale: 'en',
      key: 'test.tools',
      params: undefined,
      out: '{{count}} tools',
    },
    {
      name: 'dollar inserted literally',
      locale: 'en',
      key: 'test.tools',
      params: { count: '$& $1' },
      out: '$& $1 tools',
    },
    {
      name: 'unused param ignored',
      locale: 'en',
      key: 'test.tools',
      params: { other: 1 },
      out: '{{count}} tools',
    },
    {
      name: 'every occurrence replaced',
      locale: 'en',
      key: 'test.twice',
      params: { x: 'a' },
      out: 'a-a',
    },
    {
      name: 'empty text counts as present',
      locale: 'zh-CN',
      key: 'test.empty',
      params: undefined,
      out: '',
    },
  ] as const)('$name', ({ locale, key, params, out }) => {
    const tables = translationTables as Record<string, Record<string, string>>;
    Object.assign(tables.en!, {
      'test.onlyEnglish': 'Only English',
      'test.tools': '{{count}} tools',
      'test.twice': '{{x}}-{{x}}',
      'test.empty': 'not empty in English',
    });
    Object.assign(tables['zh-CN']!, { 'test.empty': '' });
    expect(translate(locale, key, params as Record<string, string | number> | undefined)).toBe(out);
  });
});

describe('stored preference and resolution', () => {
  it.each([
    { stored: ' zh-CN ', browser: 'en-US', locale: 'zh-CN', read: 'zh-CN' },
    { stored: 'zh-cn', browser: 'en-US', locale: 'en', read: undefined },
    { stored: 'fr', browser: 'zh-TW', locale: 'zh-CN', read: undefined },
    { stored: null, browser: 'zh-HK', locale: 'zh-CN', read: undefined },
    { stored: null, browser: 'en-GB', locale: 'en', read: undefined },
    { stored: null, browser: 'de', locale: 'en', read: undefined },
    { stored: 'auto', browser: 'de', locale: 'en', read: undefined },
  ])('stored $stored, browser $browser → $locale', ({ stored, browser, locale, read }) => {
    if (stored !== null) window.localStorage.setItem('quorvel.locale', stored);
    vi.stubGlobal('navigator', { ...navigator, language: browser });
    expect(readStoredLocale()).toBe(read);
    expect(resolveLocale()).toBe(locale);
    // An unusable stored value is left untouched.
    expect(window.localStorage.getItem('quorvel.locale')).toBe(stored);
  });

  it('"auto" removes the stored preference, a locale is stored as is', () => {
    writeLocalePreference('zh-CN');
    expect(window.localStorage.getItem('quorvel.locale')).toBe('zh-CN');
    writeLocalePreference('auto');
    expect(window.localStorage.getItem('quorvel.locale')).toBeNull();
  });
});

describe('locale from the address', () => {
  it.each([
    { tag: undefined, out: undefined },
    { tag: '', out: undefined },
    { tag: ' zh-CN ', out: 'zh-CN' },
    { tag: 'EN-us', out: 'en' },
    { tag: 'zh-Hans', out: 'zh-CN' },
    { tag: 'ZH', out: 'zh-CN' },
    { tag: 'en-GB', out: undefined },
    { tag: 'fr', out: undefined },
  ])('normalizeLocaleTag($tag) → $out', ({ tag, out }) => {
    expect(normalizeLocaleTag(tag)).toBe(out);
  });

  it.each([
    { query: '?lang=zh-Hans', out: 'zh-CN' },
    { query: 'lang=ZH', out: 'zh-CN' },
    { query: '?locale=zh', out: 'zh-CN' },
    { query: '?lang=en-GB', out: undefined },
    { query: '?lang=fr&locale=zh', out: undefined },
    { query: '?lang=&locale=zh', out: undefined },
    { query: '', out: undefined },
  ])('readLocaleFromQuery($query) → $out', ({ query, out }) => {
    expect(readLocaleFromQuery(query)).toBe(out);
  });

  it.each([
    { address: 'quorvel://localhost/app?lang=zh&x=1#top', out: '/app?x=1#top' },
    { address: 'https://h.example/app?locale=zh', out: '/app' },
    { address: 'https://h.example/app?lang=a&lang=b&locale=c', out: '/app' },
    { address: 'https://h.example/app?x=1', out: 'https://h.example/app?x=1' },
  ])('stripLocaleParams($address) → $out', ({ address, out }) => {
    expect(stripLocaleParams(address)).toBe(out);
  });
});

describe('output notices', () => {
  it.each([
    { ms: 2500, sec: '3' },
    { ms: 2400, sec: '2' },
    { ms: 60000, sec: '60' },
  ])('stream timeout of $ms ms reads $sec seconds', ({ ms, sec }) => {
    expect(streamTimeoutErrorText(ms, 'en')).toBe(
      `No new tokens for ${sec}s (network or model stalled).`,
    );
  });

  it('wraps a stop notice as an italic paragraph', () => {
    expect(outputLimitNotice('en')).toBe(`\n\n*${en['chat.output.limitNotice']}*`);
  });

  it.each([
    { text: `answer${outputLimitNotice('zh-CN')}`, limit: true, repetition: false, timeout: false },
    { text: 'the output token limit was hit', limit: true, repetition: false, timeout: false },
    { text: `x${outputLimitNotice('en')}`, limit: true, repetition: false, timeout: false },
    { text: 'stuck in a repetitive loop', limit: false, repetition: true, timeout: false },
    { text: 'stream timed out before completion', limit: false, repetition: false, timeout: true },
    { text: 'a normal reply', limit: false, repetition: false, timeout: false },
  ])('recognises stops in "$text"', ({ text, limit, repetition, timeout }) => {
    window.localStorage.setItem('quorvel.locale', 'en');
    expect(isOutputLimitStop(text)).toBe(limit);
    expect(isOutputRepetitionStop(text)).toBe(repetition);
    expect(isOutputTimeoutStop(text)).toBe(timeout);
  });

  it('ignores an empty notice', () => {
    expect(containsNoticeInAnyLocale('anything', 'no.such.notice.key.that.is.long')).toBe(false);
  });
});
