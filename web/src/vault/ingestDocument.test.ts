import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  docxFile,
  gifImage,
  jpegHead,
  pdfWithEmbeddedFiles,
  pngImage,
  scannedPdf,
  textPdf,
  webpHead,
} from '@/testing/documentFixtures';
import { ingestFile } from './ingestDocument';
import { setPdfJsLoader } from './pdfReader';
import {
  DOCX_MIME,
  dragMayHoldAcceptedFile,
  isAcceptedAttachment,
  sniffDocument,
} from './sniffDocument';
import { scoreExtractedText } from './textScoring';

// The test window has no 2D canvas: page renders and pictures are left for the real window.
beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
});

beforeAll(async () => {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  setPdfJsLoader(() => Promise.resolve({ pdfjs: pdfjs as never }));
});

const utf8 = (text: string) => new TextEncoder().encode(text);
const pick = (fileName: string, bytes: Uint8Array, declaredMime: string | null = null) => ({
  fileName,
  bytes,
  declaredMime,
});

describe('sniffDocument', () => {
  let docx: Uint8Array;
  beforeAll(async () => {
    docx = await docxFile(['Hello']);
  });

  it.each([
    {
      name: 'a.jpg',
      bytes: () => jpegHead,
      declared: 'image/jpeg',
      modality: 'image',
      mime: 'image/jpeg',
      warn: false,
    },
    {
      name: 'a.png',
      bytes: () => pngImage(2, 2),
      declared: null,
      modality: 'image',
      mime: 'image/png',
      warn: false,
    },
    {
      name: 'a.webp',
      bytes: () => webpHead,
      declared: 'image/webp',
      modality: 'image',
      mime: 'image/webp',
      warn: false,
    },
    {
      name: 'a.gif',
      bytes: () => gifImage,
      declared: 'image/gif',
      modality: 'image',
      mime: 'image/gif',
      warn: false,
    },
    {
      name: 'photo.png (really a JPEG)',
      bytes: () => jpegHead,
      declared: 'image/png',
      modality: 'image',
      mime: 'image/jpeg',
      warn: true,
    },
    {
      name: 'a.pdf',
      bytes: () => textPdf(['x']),
      declared: 'application/pdf',
      modality: 'document',
      mime: 'application/pdf',
      warn: false,
    },
    {
      name: 'a.docx',
      bytes: () => docx,
      declared: DOCX_MIME,
      modality: 'document',
      mime: DOCX_MIME,
      warn: false,
    },
    {
      name: 'a.zip',
      bytes: () => docx,
      declared: null,
      modality: 'document',
      mime: 'application/zip',
      warn: false,
    },
    {
      name: 'report.docx (really a PDF)',
      bytes: () => textPdf(['x']),
      declared: DOCX_MIME,
      modality: 'document',
      mime: 'application/pdf',
      warn: true,
    },
    {
      name: 'data.txt',
      bytes: () => utf8(' {"a": 1}'),
      declared: 'text/plain',
      modality: 'structured',
      mime: 'application/json',
      warn: true,
    },
    {
      name: 'tiny.json',
      bytes: () => utf8('[1]'),
      declared: 'application/json',
      modality: 'structured',
      mime: 'application/json',
      warn: false,
    },
    {
      name: 'notes.md',
      bytes: () => utf8('# hi'),
      declared: 'text/markdown',
      modality: 'text',
      mime: 'text/markdown',
      warn: false,
    },
    {
      name: 'table.csv',
      bytes: () => utf8('a,b\n1,2'),
      declared: 'text/csv',
      modality: 'structured',
      mime: 'text/csv',
      warn: false,
    },
    {
      name: 'main.rs',
      bytes: () => utf8('fn main() {}'),
      declared: null,
      modality: 'text',
      mime: 'application/octet-stream',
      warn: false,
    },
    {
      name: 'blob.bin',
      bytes: () => utf8('zzzzzz'),
      declared: null,
      modality: 'unknown',
      mime: 'application/octet-stream',
      warn: false,
    },
    {
      name: 'scan.pdf (no magic)',
      bytes: () => utf8('garbage'),
      declared: null,
      modality: 'document',
      mime: 'application/pdf',
      warn: false,
    },
  ])('$name', ({ name, bytes, declared, modality, mime, warn }) => {
    const fileName = name.split(' ')[0]!;
    const result = sniffDocument(bytes(), fileName, declared);
    expect(result.modality).toBe(modality);
    expect(result.mime).toBe(mime);
    expect(result.warnings.includes('mime_sniff_declared_mismatch')).toBe(warn);
  });

  it.each([
    ['Report.PDF', null, true],
    ['scan.tiff', 'image/tiff', true],
    ['notes', 'text/plain', true],
    ['archive.tar.gz', 'application/gzip', false],
    ['data.jsonl', null, false],
  ])('accepts %s (%s): %s', (name, type, ok) => {
    expect(isAcceptedAttachment(name, type)).toBe(ok);
  });

  const drag = (types: string[], files: string[]) => ({
    types,
    items: files.map((type) => ({ kind: 'file', type })) as unknown as DataTransferItemList,
  });
  it.each([
    ['a PDF', drag(['Files'], ['application/pdf']), true],
    ['an archive and a picture', drag(['Files'], ['application/zip', 'image/png']), true],
    ['only archives', drag(['Files'], ['application/zip', 'application/x-7z-compressed']), false],
    ['a file of untold type', drag(['Files'], ['']), true],
    ['files not listed during the drag', drag(['Files'], []), true],
    ['text, no file', drag(['text/plain'], []), false],
  ])('a drag of %s lights the drop area: %s', (_name, data, lit) => {
    expect(dragMayHoldAcceptedFile(data)).toBe(lit);
  });
});

describe('scoreExtractedText', () => {
  it.each([
    { text: '   ', score: 0, warnings: ['empty_extract'] },
    { text: 'abcd', score: 0.95, warnings: [] },
    { text: 'a'.repeat(50), score: 0.85, warnings: ['repeated_characters'] },
    {
      text: '(cid:12)(cid:13)(cid:14)',
      score: 0.5 + 0.45 * (15 / 24) - 0.25,
      warnings: ['cid_placeholders'],
    },
    { text: '.. -- ;; ,, !!', score: 0.5 - 0.35, warnings: ['low_alphanumeric_ratio'] },
  ])('$text', ({ text, score, warnings }) => {
    const result = scoreExtractedText(text);
    expect(result.score).toBeCloseTo(Math.max(0, score), 5);
    expect(result.warnings).toEqual(warnings);
  });
});

describe('ingestFile', () => {
  it('a text PDF: one text block, chunks of 1,200 characters, good quality', async () => {
    const long = Array.from(
      { length: 40 },
      (_, i) => `Line ${i} of the quarterly revenue report`,
    ).join('\n');
    const result = await ingestFile('f1', pick('q.pdf', textPdf([long]), 'application/pdf'));
    const { manifest, chunkIndex } = result;
    expect(manifest).toMatchObject({
      fileId: 'f1',
      mime: 'application/pdf',
      modality: 'document',
      tierReached: '4',
      textQuality: 'good',
      defaultRetrieval: 'text',
    });
    expect(manifest.warnings).toContain('pdf_text_pdfjs');
    expect(manifest.blocks[0]).toMatchObject({ blockId: 'pdf-0', kind: 'text_extracted', page: 1 });
    expect(manifest.extractedTextPreview).toMatch(/^Line 0 of the quarterly revenue report/);
    expect(chunkIndex.chunks.length).toBe(Math.ceil(manifest.blocks[0]!.text!.length / 1200));
    expect(chunkIndex.chunks[1]).toMatchObject({ chunkId: 'pdf-0-c1', charStart: 1200 });
    expect(manifest.sha256).toMatch(/^[0-9a-f]{64}$/);
  });

  it('a scanned PDF: one scan block per page, tier V, retrieval vision', async () => {
    const { manifest, chunkIndex } = await ingestFile('s1', pick('scan.pdf', scannedPdf()));
    expect(manifest.warnings).toContain('pdf_likely_scan');
    expect(manifest.blocks[0]).toMatchObject({
      blockId: 'pdf-0',
      kind: 'scan',
      visionAssetId: 's1:p1',
    });
    expect(manifest).toMatchObject({
      tierReached: 'V',
      defaultRetrieval: 'vision',
      textQuality: 'low',
    });
    expect(chunkIndex.chunks).toEqual([]);
  });

  it('several poor pages go to per-page pictures, the first keeping the text', async () => {
    const { manifest } = await ingestFile('p', pick('p.pdf', textPdf(['.. -- ..', '** ++ **'])));
    expect(manifest.warnings).toContain('pdf_per_page_vision_heuristic');
    expect(manifest.blocks.map((b) => [b.blockId, b.kind, b.visionAssetId])).toEqual([
      ['pdf-0', 'scan', 'p:p1'],
      ['pdf-1', 'scan', 'p:p2'],
    ]);
    expect(manifest.blocks[0]!.text).toBeTruthy();
  });

  it('a Word document: text with tabs and breaks, its picture as a vision asset', async () => {
    const bytes = await docxFile(['Name\tValue', 'first\nsecond', '', '', 'last'], {
      png: pngImage(60, 60),
      alt: 'A chart',
    });
    const { manifest, assets } = await ingestFile('d', pick('memo.docx', bytes, DOCX_MIME));
    expect(manifest.blocks[0]!.text).toBe('Name\tValue\nfirst\nsecond\n\nlast');
    expect(manifest.blocks[0]).toMatchObject({
      blockId: 'docx-0',
      kind: 'text_extracted',
      page: 1,
    });
    expect(manifest.blocks[1]).toMatchObject({
      blockId: 'docximg-0',
      kind: 'image',
      visionAssetId: 'd:docx0',
    });
    expect(manifest.blocks[1]!.visionMeta).toMatchObject({ alt: 'A chart', mime: 'image/png' });
    expect(assets).toHaveLength(1);
    expect([...assets[0]!.bytes.subarray(0, 4)]).toEqual([0x89, 0x50, 0x4e, 0x47]);
  });

  it('a .docx name with PDF bytes fails the Word reading and still gets the PDF pass', async () => {
    const bytes = pdfWithEmbeddedFiles('Cover letter text for the review', [
      { name: 'chart.png', bytes: pngImage(8, 8) },
    ]);
    const { manifest } = await ingestFile('x', pick('lie.docx', bytes, DOCX_MIME));
    expect(manifest.mime).toBe('application/pdf');
    expect(manifest.warnings).toEqual(
      expect.arrayContaining([
        'mime_sniff_declared_mismatch',
        'docx_extract_failed',
        'pdf_embedded_files:chart.png',
      ]),
    );
    expect(
      manifest.blocks.some((b) => b.blockId === 'pdfef-0' && b.visionAssetId === 'x:emb1_0'),
    ).toBe(true);
  });

  it('embedded files: children ingested, repeats skipped, depth limited', async () => {
    const inner = pdfWithEmbeddedFiles('Inner document with its own words', [
      { name: 'deep.txt', bytes: utf8('deep') },
    ]);
    const outer = pdfWithEmbeddedFiles('Outer document body text here', [
      { name: 'inner.pdf', bytes: inner },
      { name: 'copy.pdf', bytes: inner },
      { name: 'notes.bin', bytes: utf8('opaque') },
    ]);
    const { manifest, chunkIndex } = await ingestFile('o', pick('outer.pdf', outer));
    expect(manifest.warnings).toEqual(
      expect.arrayContaining([
        'pdf_embedded_files:inner.pdf,copy.pdf,notes.bin',
        'pdf_embed_cycle_skipped:copy.pdf',
        'pdf_embedded_file:notes.bin',
        'child:pdf_embedded_files:deep.txt',
        'child:pdf_embed_depth_exceeded:deep.txt',
      ]),
    );
    const child = manifest.blocks.find((b) => b.blockId === 'child-0');
    expect(child?.text).toContain('Inner document');
    expect(chunkIndex.chunks.some((c) => c.chunkId === 'child-0-c0')).toBe(true);
  });

  it.each([
    {
      name: 'text with a NUL character',
      file: pick('a.txt', utf8('bad\u0000text'), 'text/plain'),
      warnings: ['text_native_decode_failed', 'block_txt-0_low_text_confidence'],
      block: { blockId: 'txt-0', kind: 'scan', visionAssetId: 'txt-0' },
      tier: 'V',
      retrieval: 'vision',
    },
    {
      name: 'broken JSON lines',
      file: pick('log.jsonl', utf8('{"a":1}\nnot json'), null),
      warnings: ['structured_parse_failed'],
      block: { blockId: 'struct-0', kind: 'text_native' },
      tier: '4',
      retrieval: 'text',
    },
    {
      name: 'an image',
      file: pick('p.png', pngImage(4, 4), 'image/png'),
      warnings: [],
      block: { blockId: 'img-0', kind: 'image', visionAssetId: 'i:0' },
      tier: 'V',
      retrieval: 'vision',
    },
    {
      name: 'an unknown file',
      file: pick('x.bin', Uint8Array.from([1, 2, 3]), null),
      warnings: ['unknown_modality', 'block_unk-0_low_text_confidence'],
      block: { blockId: 'unk-0', kind: 'scan', visionAssetId: 'i:0' },
      tier: 'V',
      retrieval: 'vision',
    },
  ])('$name', async ({ file, warnings, block, tier, retrieval }) => {
    const { manifest } = await ingestFile('i', file);
    expect(manifest.warnings).toEqual(warnings);
    expect(manifest.blocks[0]).toMatchObject(block);
    expect(manifest.tierReached).toBe(tier);
    expect(manifest.defaultRetrieval).toBe(retrieval);
  });
});
