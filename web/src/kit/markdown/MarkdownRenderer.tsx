// The Markdown renderer for untrusted text (model replies, tool results, manual answers), loaded
// on first use. Raw HTML in the text is dropped, addresses other than http(s) lose their link,
// links open only through the host's external opener, math is typeset without TeX's trusted
// commands, and code is highlighted by name only (no guessing, nothing over a size limit).
import 'katex/dist/katex.min.css';
import 'highlight.js/styles/github.css';
import './markdown.css';
import { memo, useMemo, type ComponentProps } from 'react';
import Markdown, { type Components } from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import rehypeKatex from 'rehype-katex';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import type { Element, Root } from 'hast';
import { isAbsoluteHttpUrl, openExternalUrl } from '@/shell/externalLinks';
import { CodeBlock } from './CodeBlock';
import { splitMarkdownBlocks } from './markdownBlocks';
import { prepareMarkdown } from './prepareMarkdown';
import type { MarkdownViewProps } from './SafeMarkdown';

/** Code blocks longer than this are shown plain: highlighting them would stall the page. */
export const HIGHLIGHT_LIMIT_CHARS = 20_000;

function visitCode(node: Root | Element): void {
  for (const child of node.children) {
    if (child.type !== 'element') continue;
    if (child.tagName === 'pre') {
      const code = child.children.find(
        (inner): inner is Element => inner.type === 'element' && inner.tagName === 'code',
      );
      if (code) {
        const length = code.children.reduce(
          (sum, inner) => sum + (inner.type === 'text' ? inner.value.length : 0),
          0,
        );
        if (length > HIGHLIGHT_LIMIT_CHARS) {
          const classes = Array.isArray(code.properties.className) ? code.properties.className : [];
          code.properties.className = [...classes, 'no-highlight'];
        }
      }
      continue;
    }
    visitCode(child);
  }
}

/** Marks code blocks too long to highlight. */
function rehypeLimitHighlight() {
  return (tree: Root) => visitCode(tree);
}

function ExternalLink({ href, children }: ComponentProps<'a'>) {
  const target = href ?? '';
  if (target.startsWith('#quorvel-cite-'))
    return (
      <a href={target} data-citation={target.slice('#quorvel-cite-'.length)}>
        {children}
      </a>
    );
  if (!isAbsoluteHttpUrl(target)) return <span>{children}</span>;
  return (
    <a
      href={target}
      target="_blank"
      rel="noopener noreferrer"
      className="text-primary underline underline-offset-2"
      onClick={(event) => {
        event.preventDefault();
        void openExternalUrl(target);
      }}
    >
      {children}
    </a>
  );
}

function SafeImage({ src, alt }: ComponentProps<'img'>) {
  const address = typeof src === 'string' ? src : '';
  if (!isAbsoluteHttpUrl(address)) return alt ? <span>{alt}</span> : null;
  return (
    <img
      src={address}
      alt={alt ?? ''}
      loading="lazy"
      referrerPolicy="no-referrer"
      className="max-h-[min(70vh,28rem)] max-w-full"
    />
  );
}

const components: Components = {
  a: ExternalLink,
  img: SafeImage,
  pre: CodeBlock,
  table: ({ children }) => (
    <div className="quorvel-md-table overflow-x-auto">
      <table>{children}</table>
    </div>
  ),
};

const remarkPlugins = [remarkGfm, remarkMath];
const rehypePlugins = [
  [rehypeKatex, { throwOnError: false, strict: 'ignore', trust: false, maxExpand: 200 }],
  rehypeLimitHighlight,
  [rehypeHighlight, { detect: false }],
] as ComponentProps<typeof Markdown>['rehypePlugins'];

const MarkdownBlock = memo(function MarkdownBlock({ text }: { text: string }) {
  const prepared = useMemo(() => prepareMarkdown(text), [text]);
  return (
    <Markdown
      skipHtml
      remarkPlugins={remarkPlugins}
      rehypePlugins={rehypePlugins}
      components={components}
    >
      {prepared}
    </Markdown>
  );
});

/** While a reply streams, each finished block keeps its output and only the last re-renders. */
export default function MarkdownRenderer({ text, streaming = false }: MarkdownViewProps) {
  // Blocks are tidied one by one, so a growing reply re-tidies only its last block.
  const blocks = useMemo(() => (streaming ? splitMarkdownBlocks(text) : [text]), [text, streaming]);
  return (
    <>
      {blocks.map((block, index) => (
        <MarkdownBlock key={index} text={block} />
      ))}
    </>
  );
}
