// The Markdown renderer for untrusted text (model replies, tool results, manual answers), loaded
// on first use. Raw HTML in the text is dropped, addresses other than http(s) lose their link,
// links open only through the host's external opener, math is typeset without TeX's trusted
// commands, and code is highlighted by name only (no guessing, nothing over a size limit).
import 'katex/dist/katex.min.css';
import 'highlight.js/styles/github.css';
import './markdown.css';
import { memo, useMemo, useRef, type ComponentProps } from 'react';
import type { Components } from 'react-markdown';
import { HostLink } from '@/kit/HostLink';
import { sameEntries } from '@/kit/sameEntries';
import { isAbsoluteHttpUrl } from '@/shell/externalLinks';
import { CitationLink } from './CitationLink';
import { CITATION_HREF_PREFIX } from './citationSources';
import { CodeBlock } from './CodeBlock';
import { RemotePicture } from './RemotePicture';
import { splitGrowingMarkdown, type GrowingBlocks } from './markdownBlocks';
import { renderMarkdown } from './markdownProcessor';
import { prepareMarkdown } from './prepareMarkdown';
import type { MarkdownViewProps } from './markdownViewProps';

function ExternalLink({ href, children }: ComponentProps<'a'>) {
  const target = href ?? '';
  if (target.startsWith(CITATION_HREF_PREFIX))
    return <CitationLink href={target}>{children}</CitationLink>;
  if (!isAbsoluteHttpUrl(target)) return <span>{children}</span>;
  return (
    <HostLink href={target} className="text-primary underline underline-offset-2">
      {children}
    </HostLink>
  );
}

function SafeImage({ src, alt }: ComponentProps<'img'>) {
  const address = typeof src === 'string' ? src : '';
  if (!isAbsoluteHttpUrl(address)) return alt ? <span>{alt}</span> : null;
  return <RemotePicture address={address} alt={alt ?? ''} />;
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

const MarkdownBlock = memo(function MarkdownBlock({
  text,
  growing = false,
}: {
  text: string;
  growing?: boolean;
}) {
  return useMemo(
    () => renderMarkdown(prepareMarkdown(text), { components, growing }),
    [text, growing],
  );
});

/** Finished blocks rendered in groups: a group whose blocks did not change is skipped whole. */
const BLOCK_GROUP = 64;

const BlockGroup = memo(
  function BlockGroup({ blocks, start }: { blocks: readonly string[]; start: number }) {
    return (
      <>
        {blocks.slice(start, start + BLOCK_GROUP).map((block, offset) => (
          <MarkdownBlock key={start + offset} text={block} />
        ))}
      </>
    );
  },
  (before, after) =>
    before.start === after.start &&
    sameEntries(before.blocks, after.blocks, before.start, before.start + BLOCK_GROUP),
);

/** An open block longer than this is drawn as plain text until it closes: a long table or list
 * is one block, and parsing it whole again on every frame grows slower with every piece. */
export const OPEN_BLOCK_MARKDOWN_LIMIT = 2_000;

/**
 * A text that is still growing: its finished blocks keep their output (split again only from
 * the end of the last one), and only the open block at the end re-renders.
 */
function GrowingMarkdown({ text }: { text: string }) {
  const split = useRef<GrowingBlocks | null>(null);
  const blocks = useMemo(() => splitGrowingMarkdown(text, split.current), [text]);
  split.current = blocks;
  const groups: number[] = [];
  for (let start = 0; start < blocks.finished.length; start += BLOCK_GROUP) groups.push(start);
  return (
    <>
      {groups.map((start) => (
        <BlockGroup key={start} blocks={blocks.finished} start={start} />
      ))}
      {blocks.open.length > OPEN_BLOCK_MARKDOWN_LIMIT ? (
        <p data-testid="markdown-open-block" className="whitespace-pre-wrap break-words">
          {blocks.open}
        </p>
      ) : (
        blocks.open !== '' && <MarkdownBlock text={blocks.open} growing />
      )}
    </>
  );
}

export default function MarkdownRenderer({ text, streaming = false }: MarkdownViewProps) {
  return streaming ? <GrowingMarkdown text={text} /> : <MarkdownBlock text={text} />;
}
