// Highlights fenced code by its named language with one shared highlighter (creating one per
// render would register every language each time). Unnamed or unknown languages and blocks
// longer than the limit stay plain; nothing is guessed.
// In a text that is still growing, the code block at its end is highlighted only up to its
// last finished line, and that highlighting is kept until a new line finishes: the highlighter
// runs once per line of a streamed block, not once per streamed delta.
import type { Element, ElementContent, Root, RootContent } from 'hast';
import { common, createLowlight } from 'lowlight';
import type { VFile } from 'vfile';

/** Code blocks longer than this are shown plain: highlighting them would stall the page. */
export const HIGHLIGHT_LIMIT_CHARS = 20_000;

/** What a render tells the highlighter (in the file's data). */
export interface CodeHighlightData {
  /** The text is still growing: unless it ends with a line break, its last line may change. */
  growing?: boolean;
}

const lowlight = createLowlight(common);

/** The latest results for growing blocks, by language and text. */
const recent = new Map<string, ElementContent[]>();
const RECENT_LIMIT = 8;

function highlighted(language: string, text: string): ElementContent[] {
  const key = `${language}\n${text}`;
  const known = recent.get(key);
  if (known) return known;
  const children = lowlight.highlight(language, text, { prefix: 'hljs-' })
    .children as ElementContent[];
  recent.set(key, children);
  if (recent.size > RECENT_LIMIT) recent.delete(recent.keys().next().value!);
  return children;
}

function languageOf(code: Element): string | null {
  const classes = Array.isArray(code.properties.className) ? code.properties.className : [];
  for (const name of classes) {
    const text = String(name);
    if (text === 'no-highlight' || text === 'nohighlight') return null;
    if (text.startsWith('language-')) return text.slice('language-'.length);
    if (text.startsWith('lang-')) return text.slice('lang-'.length);
  }
  return null;
}

function highlightBlock(code: Element, growing: boolean): void {
  const language = languageOf(code);
  if (!language || !lowlight.registered(language)) return;
  let text = '';
  for (const child of code.children) if (child.type === 'text') text += child.value;
  if (text.length > HIGHLIGHT_LIMIT_CHARS) return;
  const classes = Array.isArray(code.properties.className) ? code.properties.className : [];
  code.properties.className = ['hljs', ...classes];
  if (!growing) {
    code.children = lowlight.highlight(language, text, { prefix: 'hljs-' })
      .children as ElementContent[];
    return;
  }
  // The text ends with a line break; the line before it may still grow.
  const cut = text.lastIndexOf('\n', text.length - 2) + 1;
  const tail: ElementContent = { type: 'text', value: text.slice(cut) };
  code.children = cut === 0 ? [tail] : [...highlighted(language, text.slice(0, cut)), tail];
}

function visit(nodes: readonly RootContent[], lastGrows: boolean): void {
  let lastElement: RootContent | undefined;
  if (lastGrows)
    for (let index = nodes.length - 1; index >= 0 && !lastElement; index -= 1)
      if (nodes[index]!.type === 'element') lastElement = nodes[index];
  for (const node of nodes) {
    if (node.type !== 'element') continue;
    if (node.tagName === 'pre') {
      for (const child of node.children)
        if (child.type === 'element' && child.tagName === 'code')
          highlightBlock(child, node === lastElement);
      continue;
    }
    visit(node.children, false);
  }
}

export function rehypeCodeHighlight() {
  return (tree: Root, file: VFile) => {
    // A text ending in a line break has no unfinished line.
    const growing = (file.data as CodeHighlightData).growing === true;
    visit(tree.children, growing && !String(file.value).endsWith('\n'));
  };
}
