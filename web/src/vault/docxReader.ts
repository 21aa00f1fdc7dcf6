// Reading Word documents with mammoth: the body text in reading order (tabs kept, line breaks
// and paragraph ends as line breaks) and the pictures the document's relationships point to.
export interface DocxPicture {
  bytes: Uint8Array;
  mime: string;
  alt?: string;
}

export interface DocxContent {
  text: string;
  pictures: DocxPicture[];
}

/** Tidies extracted text: at most one blank line in a row, no blanks before line breaks. */
export function tidyExtractedText(text: string): string {
  return text
    .replace(/\r\n?/g, '\n')
    .replace(/[ \t\u00a0]+\n/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
    if (name.startsWith('#x') || name.startsWith('#X'))
      return String.fromCodePoint(parseInt(name.slice(2), 16));
    if (name.startsWith('#')) return String.fromCodePoint(parseInt(name.slice(1), 10));
    return ENTITIES[name.toLowerCase()] ?? whole;
  });
}

/** The text of mammoth's HTML: block ends and breaks become line breaks, tags go. */
export function htmlToPlainText(html: string): string {
  const text = html
    .replace(/<br\s*\/?>/gi, '\n')
    .replace(/<\/(p|h[1-6]|li|tr|table|ul|ol)>/gi, '\n')
    .replace(/<\/td>/gi, '\t')
    .replace(/<[^>]*>/g, '');
  return tidyExtractedText(decodeEntities(text));
}

export async function readDocx(bytes: Uint8Array): Promise<DocxContent> {
  const mammoth = (await import('mammoth')).default;
  const arrayBuffer = bytes.slice().buffer;
  const input = { arrayBuffer, buffer: arrayBuffer } as unknown as { arrayBuffer: ArrayBuffer };
  const pictures: DocxPicture[] = [];
  const html = await mammoth.convertToHtml(input, {
    ignoreEmptyParagraphs: false,
    convertImage: mammoth.images.imgElement(async (image) => {
      const data = new Uint8Array(await image.readAsArrayBuffer());
      const alt = (image as { altText?: string }).altText;
      pictures.push({ bytes: data, mime: image.contentType, ...(alt ? { alt } : {}) });
      return { src: '' };
    }),
  });
  return { text: htmlToPlainText(html.value), pictures };
}
