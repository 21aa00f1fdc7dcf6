// Localised country names and the picker's search, shortlist and scores.
import { countryCodes } from './countries';

export interface CountryEntry {
  code: string;
  name: string;
}

const SHORTLIST = ['US', 'CN', 'GB', 'DE', 'FR', 'JP', 'IN', 'CA', 'AU', 'KR'];
export const PICKER_ROWS = 14;

let cache: { language: string; entries: CountryEntry[] } | null = null;

function displayNames(language: string): Intl.DisplayNames | null {
  for (const tag of [language, 'en']) {
    try {
      return new Intl.DisplayNames([tag], { type: 'region' });
    } catch {
      // next
    }
  }
  return null;
}

function browserLanguage(): string {
  return typeof navigator === 'undefined' ? 'en' : navigator.language || 'en';
}

/** Every country with its localised name, sorted by name in that language; built once per language. */
export function countryEntries(language = browserLanguage()): CountryEntry[] {
  if (cache?.language === language) return cache.entries;
  const names = displayNames(language);
  const entries = countryCodes.map((code) => {
    let name = code;
    try {
      name = names?.of(code) ?? code;
    } catch {
      name = code;
    }
    return { code, name: name && name !== code ? name : code };
  });
  let collator: Intl.Collator;
  try {
    collator = new Intl.Collator(language, { sensitivity: 'base' });
  } catch {
    collator = new Intl.Collator('en', { sensitivity: 'base' });
  }
  entries.sort((a, b) => collator.compare(a.name, b.name));
  cache = { language, entries };
  return entries;
}

export function normalizeSearchText(text: string): string {
  return text.trim().toLowerCase().normalize('NFD').replace(/\p{M}/gu, '');
}

export function countryScore(entry: CountryEntry, query: string): number {
  const code = entry.code.toLowerCase();
  const name = normalizeSearchText(entry.name);
  if (code === query) return 100;
  if (code.startsWith(query)) return 80;
  if (name.startsWith(query)) return 60;
  if (name.includes(query)) return 40;
  if (`${name} ${code}`.includes(query)) return 20;
  return 0;
}

export function pickerRows(
  entries: CountryEntry[],
  search: string,
  preferred?: string | null,
): CountryEntry[] {
  if (!search.trim()) {
    const byCode = new Map(entries.map((entry) => [entry.code, entry]));
    const rows: CountryEntry[] = [];
    const taken = new Set<string>();
    for (const code of [preferred ?? '', ...SHORTLIST]) {
      const entry = byCode.get(code.toUpperCase());
      if (entry && !taken.has(entry.code)) {
        rows.push(entry);
        taken.add(entry.code);
      }
    }
    for (const entry of entries) {
      if (rows.length >= PICKER_ROWS) break;
      if (!taken.has(entry.code)) rows.push(entry);
    }
    return rows.slice(0, PICKER_ROWS);
  }
  const query = normalizeSearchText(search);
  if (!query) return entries.slice(0, PICKER_ROWS);
  return entries
    .map((entry) => ({ entry, score: countryScore(entry, query) }))
    .filter((row) => row.score > 0)
    .sort(
      (a, b) =>
        b.score - a.score ||
        (a.entry.name < b.entry.name ? -1 : a.entry.name > b.entry.name ? 1 : 0),
    )
    .slice(0, PICKER_ROWS)
    .map((row) => row.entry);
}

/** The name of a region code in `language` (the code itself when the language has none). */
export function regionName(code: string, language = browserLanguage()): string {
  try {
    return displayNames(language)?.of(code) ?? code;
  } catch {
    return code;
  }
}

export function countryLabel(
  entries: CountryEntry[],
  value: string,
  language = browserLanguage(),
): string {
  if (!value) return '';
  const entry = entries.find((e) => e.code === value.toUpperCase());
  if (entry) return `${entry.name} (${entry.code})`;
  return `${regionName(value, language)} (${value})`;
}
