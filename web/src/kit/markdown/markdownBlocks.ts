// Splits Markdown into top-level blocks at blank lines outside fenced code, so that a reply that
// is still streaming re-renders only its last block; the earlier blocks keep their output.

export function splitMarkdownBlocks(text: string): string[] {
  const blocks: string[] = [];
  let current = '';
  let fence: string | null = null;
  let start = 0;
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
      blocks.push(current);
      current = '';
      continue;
    }
    current += line;
  }
  if (current.trim() !== '') blocks.push(current);
  return blocks;
}
