// Which catalogue keys a piece of code can look up, read from its text: every key written as a
// string, and every key under a prefix that a template builds keys from (`status.${code}` can be
// any key that starts with "status."). Reading more than the code uses costs a few bytes; reading
// less would leave a text out, so anything that looks like a key counts, comments included.

// A quoted run of key characters, ended by the same quote or, in a template, by a substitution.
const QUOTED_KEY_TEXT = /(['"`])([A-Za-z][\w.-]*)(?:\1|(\$\{))/g;

export function catalogueKeysIn(code: string, catalogue: ReadonlySet<string>): Set<string> {
  const used = new Set<string>();
  for (const [, quote, text, substitution] of code.matchAll(QUOTED_KEY_TEXT)) {
    if (!substitution) {
      if (catalogue.has(text!)) used.add(text!);
    } else if (quote === '`' && text!.includes('.')) {
      for (const key of catalogue) if (key.startsWith(text!)) used.add(key);
    }
  }
  return used;
}
