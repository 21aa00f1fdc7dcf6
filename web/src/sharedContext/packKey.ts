// The folder name of a pack on the desktop: each folder segment as lower-case ASCII words
// joined with "__". A segment with no ASCII letter or digit (a folder named only in Chinese,
// say) gets a name derived from its own text, so two such folders never share one pack.
import { normalizeCategoryPath } from '@/store/categoryPath';

/** FNV-1a, 64 bits, over the UTF-16 units of the text, as 16 hex digits. */
function textHash(text: string): string {
  let hash = 0xcbf29ce484222325n;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= BigInt(text.charCodeAt(i));
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return hash.toString(16).padStart(16, '0');
}

export function packKeySegment(segment: string): string {
  const slug = segment
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 48);
  return slug === '' ? `x-${textHash(segment)}` : slug;
}

/** The pack folder key of a folder path; "" for an empty path. */
export function desktopPackKey(path: readonly string[]): string {
  return normalizeCategoryPath(path).map(packKeySegment).join('__');
}

/** The key older builds gave the same path (every non-ASCII segment was "x"). */
export function legacyDesktopPackKey(path: readonly string[]): string {
  return normalizeCategoryPath(path)
    .map((segment) => {
      const slug = segment
        .toLowerCase()
        .replace(/[^a-z0-9]+/g, '-')
        .replace(/^-+|-+$/g, '')
        .slice(0, 48);
      return slug === '' ? 'x' : slug;
    })
    .join('__');
}
