// Highlights fenced code by its named language with one shared highlighter (creating one per
// render would register every language each time). Unnamed or unknown languages and blocks
// longer than the limit stay plain; nothing is guessed.
import type { Element, Root, RootContent } from 'hast';
import { common, createLowlight } from 'lowlight';

/** Code blocks longer than this are shown plain: highlighting them would stall the page. */
export const HIGHLIGHT_LIMIT_CHARS = 20_000;

const lowlight = createLowlight(common);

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

function highlightBlock(code: Element): void {
  const language = languageOf(code);
  if (!language || !lowlight.registered(language)) return;
  let text = '';
  for (const child of code.children) if (child.type === 'text') text += child.value;
  if (text.length > HIGHLIGHT_LIMIT_CHARS) return;
  const result = lowlight.highlight(language, text, { prefix: 'hljs-' });
  const classes = Array.isArray(code.properties.className) ? code.properties.className : [];
  code.properties.className = ['hljs', ...classes];
  code.children = result.children as Element['children'];
}

function visit(nodes: readonly RootContent[]): void {
  for (const node of nodes) {
    if (node.type !== 'element') continue;
    if (node.tagName === 'pre') {
      for (const child of node.children)
        if (child.type === 'element' && child.tagName === 'code') highlightBlock(child);
      continue;
    }
    visit(node.children);
  }
}

export function rehypeCodeHighlight() {
  return (tree: Root) => visit(tree.children);
}
