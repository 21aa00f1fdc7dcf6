// A chat's category path: 0 to 2 folder names above it, widest first. Every path the page
// stores, compares or shows goes through `normalizeCategoryPath` first.

export const MAX_CATEGORY_DEPTH = 2;
export const MAX_CATEGORY_SEGMENT_UNITS = 48;
export const CATEGORY_PATH_SEPARATOR = ' → ';

/** The first `units` UTF-16 units of a text, one fewer when the cut would split a surrogate pair. */
export function cutUtf16(text: string, units: number): string {
  if (text.length <= units) return text;
  const last = text.charCodeAt(units - 1);
  const splitsPair = last >= 0xd800 && last <= 0xdbff;
  return text.slice(0, splitsPair ? units - 1 : units);
}

export function normalizeCategorySegment(segment: string): string {
  const spaced = segment
    .trim()
    .replace(/[/\\]+/g, ' ')
    .replace(/\s+/g, ' ');
  return cutUtf16(spaced, MAX_CATEGORY_SEGMENT_UNITS).trim();
}

export function normalizeCategoryPath(path: readonly unknown[] | null | undefined): string[] {
  const out: string[] = [];
  if (!path) return out;
  for (const element of path) {
    if (out.length >= MAX_CATEGORY_DEPTH) break;
    if (typeof element !== 'string') continue;
    const segment = normalizeCategorySegment(element);
    if (segment) out.push(segment);
  }
  return out;
}

/** Equal paths have equal keys; the empty path's key is the empty text. */
export function categoryPathKey(path: readonly unknown[] | null | undefined): string {
  return normalizeCategoryPath(path).join('\u0001');
}

export function formatCategoryPath(path: readonly string[]): string {
  return path.join(CATEGORY_PATH_SEPARATOR);
}

/**
 * A sentence with a folder name inside it: a name that already ends a sentence ("Hello!") takes
 * no second full stop after it.
 */
export function withoutDoubledStop(sentence: string, name: string): string {
  if (!/[.!?。！？…]$/u.test(name)) return sentence;
  return sentence.split(`${name}.`).join(name).split(`${name}。`).join(name);
}
