// Citations of a reply: its numbered sources (the stored catalog, else the source lines written
// in the reply), and its citation markers turned into "#quorvel-cite-" links before the Markdown
// is shown. Code stays as written, except an inline-code marker whose numbers are all sources;
// markers inside math move out behind the math span.
import type { CitationSource } from '@/kit/markdown/citationSources';
import { CITATION_HREF_PREFIX } from '@/kit/markdown/citationSources';
import { splitCode } from '@/kit/markdown/prepareMarkdown';
import type { AssistantMeta } from '../reply/assistantMeta';

const MARKER = /\[\s*\d{1,3}(?:\s*[,;&]\s*\d{1,3})*\s*\](?!\()/g;
const WHOLE_MARKER = /^\[\s*\d{1,3}(?:\s*[,;&]\s*\d{1,3})*\s*\]$/;
const SOURCE_LINE = /^[ \t]*\[(\d{1,3})\][ \t]+(\S.*?)[ \t]+[—–-][ \t]+(https?:\/\/\S+)[ \t]*$/gm;
const DISPLAY_MATH = /\$\$[\s\S]+?\$\$/;
const INLINE_MATH = /\$(?!\s)(?:\\.|[^$\\\n])+?(?<!\s)\$(?!\d)/;
const MATH = new RegExp(`${DISPLAY_MATH.source}|${INLINE_MATH.source}`, 'g');

/** The numbered sources of a reply: its stored catalog, else the source lines in its text. */
export function replySources(content: string, meta: AssistantMeta): CitationSource[] {
  const catalog = meta.sourceCatalog ?? [];
  if (catalog.length > 0)
    return catalog.map((entry, i) => ({
      index: entry.index ?? i + 1,
      title: entry.title,
      url: entry.url,
    }));
  const found = new Map<number, CitationSource>();
  for (const match of content.matchAll(SOURCE_LINE)) {
    const index = Number(match[1]);
    if (index >= 1 && !found.has(index))
      found.set(index, { index, title: match[2]!.trim(), url: match[3]! });
  }
  return [...found.values()].sort((a, b) => a.index - b.index);
}

function markerNumbers(marker: string): number[] {
  return (marker.match(/\d{1,3}/g) ?? []).map(Number).filter((n) => n >= 1);
}

function citeLink(numbers: readonly number[]): string {
  return `[${numbers.join('·')}](${CITATION_HREF_PREFIX}${numbers.join(',')})`;
}

/** The marker's numbers when every one of them is a source, else null. */
function knownNumbers(marker: string, known: ReadonlySet<number>): number[] | null {
  const numbers = markerNumbers(marker);
  return numbers.length > 0 && numbers.every((n) => known.has(n)) ? numbers : null;
}

function linkProse(text: string, known: ReadonlySet<number>): string {
  return text.replace(MARKER, (marker) => {
    const numbers = knownNumbers(marker, known);
    return numbers ? citeLink(numbers) : marker;
  });
}

function linkMath(span: string, known: ReadonlySet<number>): string {
  const fence = span.startsWith('$$') ? '$$' : '$';
  const links: string[] = [];
  const inner = span
    .slice(fence.length, span.length - fence.length)
    .replace(MARKER, (marker) => {
      const numbers = knownNumbers(marker, known);
      if (!numbers) return marker;
      links.push(citeLink(numbers));
      return '';
    })
    .replace(/\\text\{\s*\}/g, '');
  if (links.length === 0) return span;
  const kept = inner.trim() === '' ? '' : `${fence}${inner}${fence}`;
  return `${kept}${links.join('')}`;
}

function linkOutsideCode(text: string, known: ReadonlySet<number>): string {
  let out = '';
  let from = 0;
  for (const match of text.matchAll(MATH)) {
    out += linkProse(text.slice(from, match.index), known) + linkMath(match[0], known);
    from = match.index + match[0].length;
  }
  return out + linkProse(text.slice(from), known);
}

function linkInlineCode(code: string, known: ReadonlySet<number>): string {
  const ticks = /^`+/.exec(code)?.[0] ?? '';
  if (ticks === '' || code.includes('\n')) return code;
  const inner = code.slice(ticks.length, code.length - ticks.length).trim();
  if (!WHOLE_MARKER.test(inner)) return code;
  const numbers = knownNumbers(inner, known);
  return numbers ? citeLink(numbers) : code;
}

/** The answer with each citation marker whose numbers are all sources turned into a link. */
export function linkCitationMarkers(text: string, sources: readonly CitationSource[]): string {
  if (sources.length === 0) return text;
  const known = new Set(sources.map((s) => s.index));
  return splitCode(text)
    .map((piece) => {
      if (!piece.code) return linkOutsideCode(piece.text, known);
      // Fenced blocks stay as written; an inline code span may be a marker.
      return /^ {0,3}(`{3,}|~{3,})/.test(piece.text) && piece.text.includes('\n')
        ? piece.text
        : linkInlineCode(piece.text, known);
    })
    .join('');
}
