// Search hits: reading the answers of the search APIs the page accepts, the Markdown block
// that hands hits to the model, the context cap, and the merge of several hit lists.
import type { SearchSettings } from './searchSettings';

export interface SearchHit {
  title: string;
  url: string;
  snippet: string;
  fullText?: string;
  refIndex?: number;
  fetchOk?: boolean;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

function nonEmptyText(value: unknown): boolean {
  return typeof value === 'string' && value.trim() !== '';
}

function hitList(json: unknown): unknown[] {
  if (Array.isArray(json)) return json;
  if (!isRecord(json)) return [];
  if (nonEmptyText(json.error)) return [];
  if (nonEmptyText(json.message) && !('web' in json) && !('results' in json)) return [];
  for (const key of ['results', 'hits', 'items', 'documents']) {
    if (Array.isArray(json[key])) return json[key];
  }
  if (isRecord(json.web) && Array.isArray(json.web.results)) return json.web.results;
  if (isRecord(json.webPages) && Array.isArray(json.webPages.value)) return json.webPages.value;
  if (isRecord(json.data) && Array.isArray(json.data.organic_results))
    return json.data.organic_results;
  return [];
}

export function parse_search_hits(json: unknown): SearchHit[] {
  const out: SearchHit[] = [];
  for (const item of hitList(json)) {
    if (!isRecord(item)) continue;
    const url = text(item.url) ?? text(item.link);
    if (url === undefined) continue;
    const hit: SearchHit = {
      title: text(item.title) ?? text(item.name) ?? '',
      url,
      snippet:
        text(item.snippet) ?? text(item.description) ?? text(item.body) ?? text(item.content) ?? '',
    };
    const full = text(item.fullText) ?? text(item.text);
    if (full !== undefined) hit.fullText = full;
    out.push(hit);
  }
  return out;
}

/** White space collapsed and trimmed, then cut to `limit` characters ending in "…". */
export function clipText(value: string, limit: number): string {
  const collapsed = value.replace(/\s+/g, ' ').trim();
  if (collapsed.length <= limit) return collapsed;
  return `${collapsed.slice(0, Math.max(0, limit - 1))}…`;
}

function isoDate(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function localeStamp(now: Date): string {
  try {
    return now.toLocaleString(undefined, {
      weekday: 'long',
      year: 'numeric',
      month: 'long',
      day: 'numeric',
      hour: '2-digit',
      minute: '2-digit',
      timeZoneName: 'short',
    });
  } catch {
    return now.toString();
  }
}

export const MAX_FORMATTED_HITS = 12;

export function format_search_results(
  hits: readonly SearchHit[],
  settings: Pick<SearchSettings, 'injectMode' | 'maxSnippetChars'>,
  now: Date = new Date(),
): string {
  if (hits.length === 0) return '';
  const lines = [
    '### Web search results',
    `_Today's date (client local): ${isoDate(now)}. Retrieval time: ${now.toISOString()} (${localeStamp(now)}). ` +
      'The numbered items below are the only web excerpts injected for this reply; they are no evidence of any browsing after that time._',
    '',
    'Citation rules: Quorvel owns the numbered source list below. Cite only with inline [n] markers matching those numbers; ' +
      'you may cite a subset. Do not write a separate sources or references list. For time-sensitive claims rely on dates ' +
      "in the titles or snippets, anchored to today's date, and say when the excerpts are undated instead of substituting older examples.",
    '',
  ];
  hits.slice(0, MAX_FORMATTED_HITS).forEach((hit, index) => {
    const excerpt =
      settings.injectMode === 'full_text' && hit.fullText
        ? clipText(hit.fullText, settings.maxSnippetChars * 2)
        : clipText(hit.snippet ?? '', settings.maxSnippetChars);
    lines.push(`${index + 1}. **${hit.title || 'Untitled'}** — ${hit.url}`);
    if (excerpt) lines.push(`   ${excerpt}`);
    lines.push('');
  });
  return lines.join('\n').replace(/\s+$/, '');
}

export function cap_context(value: string, limit: number): string {
  if (value.length <= limit) return value;
  return `${value.slice(0, Math.max(0, limit - 80))}\n\n…(truncated for context length)`;
}

function urlKey(url: string): string {
  try {
    const parsed = new URL(url);
    parsed.hash = '';
    return parsed.toString();
  } catch {
    return url.trim();
  }
}

/** Hit lists in order, de-duplicated by URL (fragment removed), numbered 1… */
export function merge_search_hits(lists: readonly (readonly SearchHit[])[]): SearchHit[] {
  const seen = new Set<string>();
  const out: SearchHit[] = [];
  for (const list of lists) {
    for (const hit of list) {
      const key = urlKey(hit.url);
      if (seen.has(key)) continue;
      seen.add(key);
      out.push({ ...hit, refIndex: out.length + 1, fetchOk: hit.fetchOk ?? true });
    }
  }
  return out;
}

export { urlKey as searchHitUrlKey };
