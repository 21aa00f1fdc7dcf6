// The document's icon links name files of the page; the built document carries them as data
// addresses instead, because its policy draws pictures from data and blob addresses only (on
// the hosted web the page's own server is the gateway). This module imports nothing, so the
// build configuration can load it.
const ICON_TYPES: Readonly<Record<string, string>> = {
  svg: 'image/svg+xml',
  png: 'image/png',
  jpg: 'image/jpeg',
};

function base64Of(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** `html` with each `rel="icon"` link's file replaced by its data address; `read` gives a file's bytes by its path. */
export function inlineIconLinks(html: string, read: (path: string) => Uint8Array | null): string {
  return html.replace(/<link rel="icon" href="(\/[^"]+)"/g, (whole, href: string) => {
    const type = ICON_TYPES[href.slice(href.lastIndexOf('.') + 1).toLowerCase()];
    const bytes = type ? read(href) : null;
    return type && bytes ? `<link rel="icon" href="data:${type};base64,${base64Of(bytes)}"` : whole;
  });
}
