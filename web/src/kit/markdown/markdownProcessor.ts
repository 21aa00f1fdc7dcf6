// One Markdown pipeline for every render: GitHub tables and lists, math, code highlighting, and
// the hast tree turned into React elements. It is set up once (setting it up registers the
// syntax extensions of every plugin) instead of on each render of each block.
// Untrusted text stays inert: raw HTML never reaches the tree (and a raw node that did would be
// dropped), and every address attribute goes through the standard transform that keeps only
// safe schemes; the components decide what a link or picture may do.
import type { Nodes, Root } from 'hast';
import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime';
import { urlAttributes } from 'html-url-attributes';
import type { ReactNode } from 'react';
import { Fragment, jsx, jsxs } from 'react/jsx-runtime';
import { defaultUrlTransform } from 'react-markdown';
import rehypeKatex from 'rehype-katex';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';
import { SKIP, visit } from 'unist-util-visit';
import { VFile } from 'vfile';
import { rehypeCodeHighlight, type CodeHighlightData } from './rehypeCodeHighlight';

const processor = unified()
  .use(remarkParse)
  .use(remarkGfm)
  .use(remarkMath)
  .use(remarkRehype, { allowDangerousHtml: false })
  // A formula KaTeX cannot read is shown as its source, marked as an error (the plugin's own way).
  .use(rehypeKatex, { strict: 'ignore', trust: false, maxExpand: 200 })
  .use(rehypeCodeHighlight)
  .freeze();

/** Drops raw HTML and passes each address attribute through the safe transform. */
function makeInert(tree: Root): void {
  visit(tree, (node: Nodes, index, parent) => {
    if (node.type === 'raw') {
      if (parent && typeof index === 'number') {
        parent.children.splice(index, 1);
        return [SKIP, index];
      }
      return undefined;
    }
    if (node.type !== 'element') return undefined;
    for (const [name, tags] of Object.entries(urlAttributes)) {
      if (!Object.hasOwn(node.properties, name)) continue;
      if (tags === null || tags.includes(node.tagName))
        node.properties[name] = defaultUrlTransform(String(node.properties[name] || ''));
    }
    return undefined;
  });
}

export interface RenderOptions {
  components: Components;
  /** The text is still growing at its end (see `CodeHighlightData`). */
  growing?: boolean;
}

/** Markdown text as React elements. */
export function renderMarkdown(
  text: string,
  { components, growing = false }: RenderOptions,
): ReactNode {
  const file = new VFile(text);
  const data: CodeHighlightData = { growing };
  Object.assign(file.data, data);
  const tree = processor.runSync(processor.parse(file), file);
  makeInert(tree);
  return toJsxRuntime(tree, {
    Fragment,
    jsx,
    jsxs,
    components,
    ignoreInvalidStyle: true,
    passKeys: true,
    passNode: true,
  });
}
