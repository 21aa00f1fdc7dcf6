// A failure text taken from outside (a gateway's or a model server's error body) as the short
// plain cause the app shows and stores: one line, no markup, no addresses, no hidden characters.
// What the body says can then be read, but it can neither pass itself off as a formatted reply
// nor give the user a link or a picture to follow.

const HTML_TAG = /<\/?[a-z!?][^>]*>/gi;
const MARKDOWN_LINK = /!?\[([^\]\n]*)\]\([^)\n]*\)/g;
const ADDRESS = /\b(?:https?|ftp|file|data|javascript|blob|ws|wss):\/*[^\s<>"'`)]*/gi;
// Control and formatting characters (line breaks included) and the bidirectional overrides.
const INVISIBLE =
  // eslint-disable-next-line no-control-regex
  /[\u0000-\u001f\u007f-\u009f\u061c\u200b-\u200f\u202a-\u202e\u2060-\u2069\ufeff]/g;
const MARKUP = /[*`#>|~[\]]+/g;

/** `body` as one line of plain text, its first `limit` characters. */
export function plainCause(body: string, limit: number): string {
  const text = body
    .replace(HTML_TAG, ' ')
    .replace(MARKDOWN_LINK, '$1')
    .replace(ADDRESS, (address) => {
      const host = /^[a-z]+:\/*([^/?#\s]*)/i.exec(address)?.[1] ?? '';
      return host === '' ? '(address)' : `(address at ${host})`;
    })
    .replace(INVISIBLE, ' ')
    .replace(MARKUP, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  const chars = [...text];
  return chars.length <= limit ? text : chars.slice(0, limit).join('').trimEnd();
}
