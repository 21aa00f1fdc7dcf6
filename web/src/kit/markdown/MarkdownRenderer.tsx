// The Markdown renderer for untrusted text (model replies, tool results, manual answers), loaded
// on first use. Raw HTML in the text is dropped, addresses other than http(s) lose their link,
// links open only through the host's external opener, math is typeset without TeX's trusted
// commands, and code is highlighted by name only (no guessing, nothing over a size limit).
import 'katex/dist/katex.min.css';
import 'highlight.js/styles/github.css';
import './markdown.css';
import { memo, useMemo, type ComponentProps } from 'react';
import Markdown, { type Components } from 'react-markdown';
import rehypeKatex from 'rehype-katex';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import { isAbsoluteHttpUrl, openExternalUrl } from '@/shell/externalLinks';
import { CitationLink } from './CitationLink';
import { CITATION_HREF_PREFIX } from './citationSources';
import { CodeBlock } from './CodeBlock';
import { rehypeCodeHighlight } from './rehypeCodeHighlight';
import { splitMarkdownBlocks } from './markdownBlocks';
import { prepareMarkdown } from './prepareMarkdown';
import type { MarkdownViewProps } from './SafeMarkdown';

function ExternalLink({ href, children }: ComponentProps<'a'>) {
  const target = href ?? '';
  if (target.startsWith(CITATION_HREF_PREFIX))
    return <CitationLink href={target}>{children}</CitationLink>;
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
  rehypeCodeHighlight,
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
