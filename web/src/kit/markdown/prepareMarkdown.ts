// Tidies model Markdown before it is rendered, outside fenced and inline code: TeX text commands
// become their text, simple TeX commands become their characters, math spans with no command
// left become plain text, stray replacement characters go, heading markers keep one space, and
// bold markers next to brackets and quotes get a zero-width space so that they still render.

const TEXT_COMMAND =
  /\\(?:text|textrm|textit|textbf|mathrm|mathbf|mathit|mathsf|mathtt)\{([^{}]*)\}/g;
const ANY_COMMAND = /\\[a-zA-Z]+/;

// Longest name first, so that "\leftarrow" is not read as "\le" followed by "ftarrow".
const SYMBOLS: readonly [string, string][] = (
  [
    ['rightarrow', '→'],
    ['leftarrow', '←'],
    ['Rightarrow', '⇒'],
    ['Leftarrow', '⇐'],
    ['leftrightarrow', '↔'],
    ['to', '→'],
    ['gets', '←'],
    ['ldots', '…'],
    ['cdots', '⋯'],
    ['times', '×'],
    ['cdot', '·'],
    ['pm', '±'],
    ['mp', '∓'],
    ['leq', '≤'],
    ['geq', '≥'],
    ['le', '≤'],
    ['ge', '≥'],
    ['neq', '≠'],
    ['ne', '≠'],
    ['approx', '≈'],
    ['infty', '∞'],
  ] as [string, string][]
).sort((a, b) => b[0].length - a[0].length);
const SYMBOL_OF = new Map(SYMBOLS);
const SYMBOL_COMMAND = new RegExp(
  `\\\\(${SYMBOLS.map(([name]) => name).join('|')})(?![a-zA-Z])`,
  'g',
);

const OPENERS = '([{"\'“‘「『（【《〈';
const CLOSERS = ')]}"\'”’」』）】》〉';
const ZWSP = '\u200B';
const escapeClass = (chars: string) => chars.replace(/[\]\\^-]/g, '\\$&');
const BOLD_BEFORE_OPENER = new RegExp(`\\*\\*(?=[${escapeClass(OPENERS)}])`, 'g');
const BOLD_AFTER_CLOSER = new RegExp(`(?<=[${escapeClass(CLOSERS)}])\\*\\*`, 'g');

function unwrapTextCommands(text: string): string {
  let previous: string;
  let next = text;
  // Nested text commands ("\textbf{\text{a}}") unwrap from the inside out.
  do {
    previous = next;
    next = next.replace(TEXT_COMMAND, '$1');
  } while (next !== previous);
  return next;
}

function replaceSymbols(text: string): string {
  return text.replace(SYMBOL_COMMAND, (_, name: string) => SYMBOL_OF.get(name) ?? name);
}

/** A single-dollar span: no white space just inside the dollars, no digit right after. */
const INLINE_MATH = /\$(?!\s)((?:\\.|[^$\\\n])+?)(?<!\s)\$(?!\d)/g;
const DISPLAY_MATH = /\$\$([\s\S]+?)\$\$/g;

function simplifyMathSpans(text: string): string {
  const display = text.replace(DISPLAY_MATH, (span, inner: string, offset: number) => {
    if (ANY_COMMAND.test(inner)) return span;
    const content = inner.trim();
    const before = text.slice(0, offset);
    const ownLine = before === '' || before.endsWith('\n');
    return ownLine ? content : ` ${content} `.trim();
  });
  return display
    .split('\n')
    .map((line) => {
      const withSpans = line.replace(INLINE_MATH, (span, inner: string) =>
        ANY_COMMAND.test(inner) ? span : inner,
      );
      return strayDollar(withSpans);
    })
    .join('\n');
}

/** A lone dollar whose rest of line holds TeX: the rest is simplified, and the dollar goes
 *  when no command is left in it. */
function strayDollar(line: string): string {
  const withoutSpans = line.replace(/\$\$[\s\S]*?\$\$/g, '').replace(INLINE_MATH, '');
  const count = (withoutSpans.match(/(?<!\\)\$/g) ?? []).length;
  if (count !== 1) return line;
  const at = line.lastIndexOf('$');
  const rest = line.slice(at + 1);
  if (!rest.includes('\\')) return line;
  const simplified = replaceSymbols(unwrapTextCommands(rest));
  if (ANY_COMMAND.test(simplified)) return line.slice(0, at + 1) + simplified;
  return line.slice(0, at) + simplified;
}

function tidyProse(text: string): string {
  let out = unwrapTextCommands(text);
  out = simplifyMathSpans(out);
  out = replaceSymbols(out);
  out = out.replace(/\uFFFD/g, '');
  out = out.replace(/^(#{1,6})[ \t]{2,}/gm, '$1 ');
  out = out.replace(BOLD_BEFORE_OPENER, `**${ZWSP}`).replace(BOLD_AFTER_CLOSER, `${ZWSP}**`);
  return out;
}

/** Pieces of a Markdown text, code kept apart from prose. */
export function splitCode(text: string): { code: boolean; text: string }[] {
  const pieces: { code: boolean; text: string }[] = [];
  const push = (code: boolean, piece: string) => {
    if (piece === '') return;
    const last = pieces[pieces.length - 1];
    if (last && last.code === code) last.text += piece;
    else pieces.push({ code, text: piece });
  };
  const lines = text.split(/(?<=\n)/);
  let fence: string | null = null;
  let prose = '';
  const flushProse = () => {
    // Inline code spans within prose: runs of backticks closed by an equal run.
    let rest = prose;
    prose = '';
    for (;;) {
      const open = /`+/.exec(rest);
      if (!open) break;
      const ticks = open[0];
      const close = rest.indexOf(ticks, open.index + ticks.length);
      if (close < 0) break;
      push(false, rest.slice(0, open.index));
      push(true, rest.slice(open.index, close + ticks.length));
      rest = rest.slice(close + ticks.length);
    }
    push(false, rest);
  };
  for (const line of lines) {
    const marker = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (fence === null && marker) {
      flushProse();
      fence = marker[1]!;
      push(true, line);
    } else if (fence !== null) {
      push(true, line);
      const closing = /^ {0,3}(`{3,}|~{3,})\s*$/.exec(line);
      if (closing && closing[1]![0] === fence[0] && closing[1]!.length >= fence.length)
        fence = null;
    } else {
      prose += line;
    }
  }
  flushProse();
  return pieces;
}

export function prepareMarkdown(text: string): string {
  return splitCode(text)
    .map((piece) => (piece.code ? piece.text : tidyProse(piece.text)))
    .join('');
}
