// Small real files made on the spot for the document tests: PDFs (text, scanned, with
// embedded files), a Word document with a picture, and PNG and GIF pictures.
import JSZip from 'jszip';
import { deflateSync } from 'node:zlib';

const latin1 = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff);

function concat(parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

type PdfObject = string | { dict: string; data: Uint8Array };

/** A PDF with a cross-reference table from its numbered objects (1 is the catalog). */
export function buildPdf(objects: PdfObject[]): Uint8Array {
  const parts: Uint8Array[] = [latin1('%PDF-1.7\n%\u00e2\u00e3\u00cf\u00d3\n')];
  let length = parts[0]!.length;
  const offsets: number[] = [];
  objects.forEach((object, i) => {
    offsets.push(length);
    const piece =
      typeof object === 'string'
        ? latin1(`${i + 1} 0 obj\n${object}\nendobj\n`)
        : concat([
            latin1(`${i + 1} 0 obj\n<< ${object.dict} /Length ${object.data.length} >>\nstream\n`),
            object.data,
            latin1('\nendstream\nendobj\n'),
          ]);
    parts.push(piece);
    length += piece.length;
  });
  const xref =
    `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` +
    offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('') +
    `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${length}\n%%EOF\n`;
  parts.push(latin1(xref));
  return concat(parts);
}

const escapePdf = (text: string) => text.replace(/[\\()]/g, (c) => `\\${c}`);

/** One page per text, in Helvetica. */
export function textPdf(
  pages: string[],
  extra: { catalog?: string; objects?: PdfObject[] } = {},
): Uint8Array {
  const n = pages.length;
  const fontId = 3 + 2 * n;
  const kids = pages.map((_, i) => `${3 + 2 * i} 0 R`).join(' ');
  const objects: PdfObject[] = [
    `<< /Type /Catalog /Pages 2 0 R ${extra.catalog ?? ''} >>`,
    `<< /Type /Pages /Kids [${kids}] /Count ${n} >>`,
  ];
  pages.forEach((text, i) => {
    const rows = text.split('\n');
    const height = 30 + 14 * rows.length;
    const lines = rows.map(
      (line, k) => `1 0 0 1 20 ${height - 20 - 14 * k} Tm (${escapePdf(line)}) Tj`,
    );
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 ${height}] /Resources << /Font << /F1 ${fontId} 0 R >> >> /Contents ${4 + 2 * i} 0 R >>`,
      { dict: '', data: latin1(`BT /F1 10 Tf ${lines.join(' ')} ET`) },
    );
  });
  objects.push('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  objects.push(...(extra.objects ?? []));
  return buildPdf(objects);
}

/** A page that is only a grey 64 x 64 picture, as a scanner makes it. */
export function scannedPdf(): Uint8Array {
  const pixels = new Uint8Array(64 * 64).map((_, i) => (i * 7) & 0xff);
  return buildPdf([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>',
    { dict: '', data: latin1('q 200 0 0 200 0 0 cm /Im1 Do Q') },
    {
      dict: '/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8',
      data: pixels,
    },
  ]);
}

/** A text PDF that carries files in its embedded-files name tree. */
export function pdfWithEmbeddedFiles(
  text: string,
  files: { name: string; bytes: Uint8Array }[],
): Uint8Array {
  const first = 6; // catalog, pages, page, contents, font come first
  const names = files.map((f, i) => `(${escapePdf(f.name)}) ${first + 2 * i} 0 R`).join(' ');
  const objects: PdfObject[] = [];
  files.forEach((f, i) => {
    objects.push(
      `<< /Type /Filespec /F (${escapePdf(f.name)}) /UF (${escapePdf(f.name)}) /EF << /F ${first + 2 * i + 1} 0 R >> >>`,
      {
        dict: '/Type /EmbeddedFile /Filter /FlateDecode',
        data: new Uint8Array(deflateSync(f.bytes)),
      },
    );
  });
  return textPdf([text], {
    catalog: `/Names << /EmbeddedFiles << /Names [${names}] >> >>`,
    objects,
  });
}

function crc32(bytes: Uint8Array): number {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return ~c >>> 0;
}

function pngChunk(type: string, data: Uint8Array): Uint8Array {
  const head = new Uint8Array(8);
  new DataView(head.buffer).setUint32(0, data.length);
  head.set(latin1(type), 4);
  const crc = new Uint8Array(4);
  new DataView(crc.buffer).setUint32(0, crc32(concat([latin1(type), data])));
  return concat([head, data, crc]);
}

/** An RGB PNG of the given size (a gradient, so it does not compress to nothing). */
export function pngImage(width: number, height: number): Uint8Array {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = new Uint8Array((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1)
    for (let x = 0; x < width; x += 1) {
      const at = y * (width * 3 + 1) + 1 + x * 3;
      rows[at] = (x * 255) / width;
      rows[at + 1] = (y * 255) / height;
      rows[at + 2] = (x ^ y) & 0xff;
    }
  return concat([
    Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', new Uint8Array(deflateSync(rows))),
    pngChunk('IEND', new Uint8Array()),
  ]);
}

/** A 1 x 1 GIF. */
export const gifImage = Uint8Array.from([
  0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x21, 0xf9,
  4, 1, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b,
]);

/** The first bytes of a JPEG and of a WEBP file (enough for sniffing). */
export const jpegHead = Uint8Array.from([
  0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46, 0x49, 0x46, 0,
]);
export const webpHead = latin1('RIFF\u0024\u0000\u0000\u0000WEBPVP8L');

const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';

/** A Word document: paragraphs (a tab is "\t", a line break "\n") and optionally one picture. */
export async function docxFile(
  paragraphs: string[],
  picture?: { png: Uint8Array; alt: string },
): Promise<Uint8Array> {
  const runs = (text: string) =>
    text
      .split('\n')
      .map(
        (line, i) =>
          (i > 0 ? '<w:br/>' : '') +
          line
            .split('\t')
            .map((part, k) => (k > 0 ? '<w:tab/>' : '') + `<w:t xml:space="preserve">${part}</w:t>`)
            .join(''),
      )
      .join('');
  const drawing = picture
    ? `<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><wp:extent cx="600000" cy="600000"/><wp:docPr id="1" name="Picture 1" descr="${picture.alt}"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:nvPicPr><pic:cNvPr id="1" name="image1.png"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed="rIdImg"/></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>`
    : '';
  const body = paragraphs.map((p) => `<w:p><w:r>${runs(p)}</w:r></w:p>`).join('') + drawing;
  const zip = new JSZip();
  zip.file(
    '[Content_Types].xml',
    '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
  );
  zip.file(
    '_rels/.rels',
    `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${R}/officeDocument" Target="word/document.xml"/></Relationships>`,
  );
  zip.file(
    'word/document.xml',
    `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${W}" xmlns:r="${R}"><w:body>${body}</w:body></w:document>`,
  );
  zip.file(
    'word/_rels/document.xml.rels',
    `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${picture ? `<Relationship Id="rIdImg" Type="${R}/image" Target="media/image1.png"/>` : ''}</Relationships>`,
  );
  if (picture) zip.file('word/media/image1.png', picture.png);
  return zip.generateAsync({ type: 'uint8array' });
}
