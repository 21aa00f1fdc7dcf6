// What can be read from a PDF's raw bytes without a parser: a last-resort text, whether it
// looks like a scan, and the embedded files its streams carry.
function latin1(bytes: Uint8Array): string {
  return new TextDecoder('latin1').decode(bytes);
}

function unescapePdfString(text: string): string {
  return text.replace(/\\([nrtbf()\\]|[0-7]{1,3})/g, (_, c: string) => {
    const map: Record<string, string> = { n: '\n', r: '\r', t: '\t', b: '\b', f: '\f' };
    if (/^[0-7]/.test(c)) return String.fromCharCode(parseInt(c, 8));
    return map[c] ?? c;
  });
}

/** The strings shown by text operators of uncompressed content streams. */
export function pdfTextFromBytes(bytes: Uint8Array): string {
  const raw = latin1(bytes);
  const parts: string[] = [];
  const show = /\(((?:\\.|[^\\)])*)\)\s*(?:Tj|'|")|\[((?:\\.|[^\]])*)\]\s*TJ/g;
  for (const match of raw.matchAll(show)) {
    if (match[1] !== undefined) parts.push(unescapePdfString(match[1]));
    else
      for (const piece of match[2]!.matchAll(/\(((?:\\.|[^\\)])*)\)/g))
        parts.push(unescapePdfString(piece[1]!));
  }
  return parts.join(' ').replace(/\s+/g, ' ').trim();
}

export function declaresImageSubtype(bytes: Uint8Array): boolean {
  return /\/Subtype\s*\/Image/.test(latin1(bytes.subarray(0, 8192)));
}

export interface EmbeddedCandidate {
  name: string;
  bytes: Uint8Array | null;
}

async function inflate(data: Uint8Array): Promise<Uint8Array | null> {
  try {
    const stream = new Response(data.slice()).body!.pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  } catch {
    return null;
  }
}

/** Stream sections whose dictionary marks an embedded file, at most `limit`. */
export async function embeddedFileStreams(
  bytes: Uint8Array,
  limit: number,
): Promise<EmbeddedCandidate[]> {
  const raw = latin1(bytes);
  const found: EmbeddedCandidate[] = [];
  const streamWord = /stream\r?\n/g;
  let match: RegExpExecArray | null;
  let unnamed = 0;
  while ((match = streamWord.exec(raw)) && found.length < limit) {
    if (match.index >= 3 && raw.slice(match.index - 3, match.index) === 'end') continue;
    const before = raw.slice(Math.max(0, match.index - 800), match.index);
    if (!/\/Subtype\s*\/EmbeddedFile|\/Type\s*\/EmbeddedFile|\/EF\s*<</.test(before)) continue;
    const start = match.index + match[0].length;
    const end = raw.indexOf('endstream', start);
    if (end < 0) break;
    let data = bytes.subarray(start, end);
    while (data.length > 0 && (data[data.length - 1] === 0x0a || data[data.length - 1] === 0x0d))
      data = data.subarray(0, data.length - 1);
    const nameMatch = /\/(?:UF|F|Desc)\s*\(((?:\\.|[^\\)])*)\)/.exec(before);
    const name = nameMatch ? unescapePdfString(nameMatch[1]!) : `embedded-${++unnamed}`;
    const content = /\/FlateDecode/.test(before) ? await inflate(data) : data.slice();
    found.push({ name, bytes: content });
    streamWord.lastIndex = end;
  }
  return found;
}
