// Splits Markdown into top-level blocks at blank lines outside fenced code, so that a reply that
// is still streaming re-renders only its last block; the earlier blocks keep their output.
// A growing text is split again only from the end of its last finished block.

/** A split of a text that may still grow. */
export interface GrowingBlocks {
  /** The text that was split. */
  text: string;
  /** Blocks closed by a blank line outside code: more text cannot change them. */
  finished: readonly string[];
  /** The block still open at the end of the text ('' when there is none). */
  open: string;
  /** Offset just after the blank line that closed the last finished block. */
  resumeAt: number;
}

/** Scans from `from` (outside any code fence), adding closed blocks to `finished`. */
function scan(text: string, from: number, finished: string[]): { open: string; resumeAt: number } {
  let current = '';
  let fence: string | null = null;
  let start = from;
  let resumeAt = from;
  while (start < text.length) {
    const end = text.indexOf('\n', start);
    const line = end < 0 ? text.slice(start) : text.slice(start, end + 1);
    start = end < 0 ? text.length : end + 1;
    const marker = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (fence === null && marker) fence = marker[1]!;
    else if (
      fence !== null &&
      marker &&
      marker[1]![0] === fence[0] &&
      marker[1]!.length >= fence.length &&
      line.trim() === marker[1]
    )
      fence = null;
    if (fence === null && line.trim() === '' && current.trim() !== '') {
      finished.push(current);
      current = '';
      resumeAt = start;
      continue;
    }
    current += line;
  }
  return { open: current.trim() === '' ? '' : current, resumeAt };
}

export function splitMarkdownBlocks(text: string): string[] {
  const blocks: string[] = [];
  const { open } = scan(text, 0, blocks);
  if (open !== '') blocks.push(open);
  return blocks;
}

/**
 * Splits `text`, reusing `previous` when the text only grew after its last finished block: the
 * finished blocks are then the same array (unchanged) or that array extended.
 */
export function splitGrowingMarkdown(text: string, previous: GrowingBlocks | null): GrowingBlocks {
  const base =
    previous !== null &&
    text.length >= previous.resumeAt &&
    text.startsWith(previous.text.slice(0, previous.resumeAt))
      ? previous
      : null;
  const added: string[] = [];
  const { open, resumeAt } = scan(text, base?.resumeAt ?? 0, added);
  if (!base) return { text, finished: added, open, resumeAt };
  if (added.length === 0) return { text, finished: base.finished, open, resumeAt: base.resumeAt };
  return { text, finished: [...base.finished, ...added], open, resumeAt };
}
