// A small Markdown renderer for the page's own texts (headings, paragraphs, bold and inline
// code). Outside text never comes here: it renders nothing as HTML.
import type { ReactNode } from 'react';

function inline(text: string): ReactNode[] {
  return text.split(/(\*\*[^*]+\*\*|`[^`]+`)/g).map((piece, index) => {
    if (piece.startsWith('**') && piece.endsWith('**') && piece.length > 4)
      return <strong key={index}>{piece.slice(2, -2)}</strong>;
    if (piece.startsWith('`') && piece.endsWith('`') && piece.length > 2)
      return (
        <code key={index} className="font-mono text-[0.9em]">
          {piece.slice(1, -1)}
        </code>
      );
    return piece;
  });
}

export function PlainMarkdown({ text }: { text: string }) {
  const blocks = text
    .split(/\n\s*\n/)
    .map((block) => block.trim())
    .filter(Boolean);
  return (
    <div className="flex flex-col gap-2">
      {blocks.map((block, index) => {
        const heading = /^(#{1,6})\s+(.*)$/.exec(block);
        if (heading)
          return (
            <p key={index} className="font-semibold">
              {inline(heading[2] ?? '')}
            </p>
          );
        return <p key={index}>{inline(block.replace(/\s*\n\s*/g, ' '))}</p>;
      })}
    </div>
  );
}
