import { describe, expect, it } from 'vitest';
import { pngImage, textPdf } from '@/testing/documentFixtures';
import {
  formatAttachedDocumentsBlock,
  prepareAttachmentsForSend,
  queryWords,
  rankChunks,
  type AttachmentSource,
} from './attachedDocuments';
import { planImage, prepareImageForSend, scaledSize, type ImageCodec } from './imagePrep';
import type { Chunk, IngestManifest } from './ingestTypes';
import { MemoryMarkdownVolume } from './markdownVolume';
import { assetFileName, parseChunkIndex, safeVaultFileName, VaultService } from './vaultService';

const chunk = (i: number, text: string): Chunk => ({
  chunkId: `txt-0-c${i}`,
  blockId: 'txt-0',
  text,
  charStart: i * 1200,
  charEnd: i * 1200 + text.length,
});

describe('excerpt choice', () => {
  const chunks = [
    chunk(0, 'Intro about nothing'),
    chunk(1, 'Budget for Q3 and budget review'),
    chunk(2, 'Q3 travel'),
    chunk(3, 'Budget only'),
  ];
  it.each([
    { text: 'the Q3 budget?', ids: ['txt-0-c1', 'txt-0-c3', 'txt-0-c2'] },
    { text: '😀', ids: ['txt-0-c0', 'txt-0-c1', 'txt-0-c2', 'txt-0-c3'] },
    { text: 'unrelated words', ids: ['txt-0-c0', 'txt-0-c1', 'txt-0-c2', 'txt-0-c3'] },
    { text: 'q3', ids: ['txt-0-c1', 'txt-0-c2'] },
  ])('for "$text"', ({ text, ids }) => {
    expect(rankChunks(chunks, text).map((c) => c.chunkId)).toEqual(ids);
  });

  it('words: two or more letters, digits or CJK, lower-cased, once each', () => {
    expect(queryWords('A Q3 q3 报告 x 预算-2024')).toEqual(['q3', '报告', '预算', '2024']);
  });

  it('keeps at most eight', () => {
    const many = Array.from({ length: 12 }, (_, i) => chunk(i, `part ${i}`));
    expect(rankChunks(many, 'part')).toHaveLength(8);
  });
});

const manifest = (over: Partial<IngestManifest>): IngestManifest => ({
  fileId: 'f',
  sha256: '0'.repeat(64),
  fileName: 'a.pdf',
  mime: 'application/pdf',
  modality: 'document',
  ingestVersion: 1,
  tierReached: '4',
  textConfidence: 1,
  textQuality: 'good',
  defaultRetrieval: 'text',
  blocks: [],
  warnings: [],
  ...over,
});

describe('"Attached documents" block', () => {
  it('text file with excerpts, scan with pictures and embedded names, metadata-only file', () => {
    const block = formatAttachedDocumentsBlock(
      [
        {
          manifest: manifest({ fileName: 'notes.txt', fileId: 'n' }),
          chunks: [chunk(0, '  Alpha text ')],
        },
        {
          manifest: manifest({
            fileId: 's',
            fileName: 'scan.pdf',
            textQuality: 'low',
            defaultRetrieval: 'vision',
            warnings: ['pdf_likely_scan', 'pdf_embedded_files:a.png,b.bin', 'x', 'y'],
            blocks: [
              {
                blockId: 'pdf-0',
                kind: 'scan',
                page: 1,
                textConfidence: 0,
                visionAssetId: 's:p1',
                visionMeta: {
                  source: 'pdf_page',
                  page: 1,
                  label: 'Page 1',
                  anchorText: 'Near "here"',
                },
                chunkIds: [],
              },
            ],
            extractedTextPreview: 'Preview text',
          }),
          chunks: [],
        },
        {
          manifest: manifest({ fileId: 'm', fileName: 'x.bin', defaultRetrieval: 'metadata' }),
          chunks: [],
        },
      ],
      'alpha',
      true,
    );
    expect(block).toBe(
      [
        '# Attached documents',
        '',
        '## notes.txt',
        '',
        '_fileId: n · modality: document · quality: good · retrieval: text_',
        '',
        '### Relevant excerpts',
        '',
        'Alpha text',
        '',
        '## scan.pdf',
        '',
        '_fileId: s · modality: document · quality: low · retrieval: vision · warnings: pdf_likely_scan, pdf_embedded_files:a.png,b.bin, x_',
        '',
        '_Vision assets (PDF pages or embedded pictures) are attached to this user message for the vision model._',
        '',
        '### Vision assets',
        '',
        '- picture 1 · page 1 · title: Page 1 · source: pdf_page · nearby text: "Near "here""',
        '',
        '### Embedded file attachments (metadata only)',
        '',
        'a.png,b.bin',
        '',
        '### Preview',
        '',
        'Preview text',
        '',
        '## x.bin',
        '',
        '_fileId: m · modality: document · quality: good · retrieval: metadata_',
        '',
        '_No text index available for this file type._',
        '',
        '_Use the excerpts above as grounding for this turn. Cite the file name when relying on them._',
      ].join('\n'),
    );
  });
});

const fakeCodec = (width: number, height: number): ImageCodec & { encoded: number[][] } => {
  const encoded: number[][] = [];
  return {
    encoded,
    size: () => Promise.resolve({ width, height }),
    toJpeg: (_b, _m, w, h, q) => {
      encoded.push([w, h, q]);
      return Promise.resolve(Uint8Array.from([0xff, 0xd8, 0xff]));
    },
  };
};

describe('pictures for the engine', () => {
  it.each([
    { bytes: 384 * 1024, w: 1536, h: 800, plan: 'as_is' },
    { bytes: 384 * 1024 + 1, w: 100, h: 100, plan: 'reencode' },
    { bytes: 1000, w: 1537, h: 10, plan: 'reencode' },
    { bytes: 4 * 1024 * 1024, w: 4000, h: 3000, plan: 'reencode' },
    { bytes: 4 * 1024 * 1024 + 1, w: 10, h: 10, plan: 'too_large' },
  ])('$bytes bytes, $w x $h: $plan', ({ bytes, w, h, plan }) => {
    expect(planImage(bytes, w, h)).toBe(plan);
  });

  it('re-encodes as JPEG 0.85 with the longer side at 1536', async () => {
    const codec = fakeCodec(4000, 3000);
    const image = await prepareImageForSend(new Uint8Array(500 * 1024), 'image/png', codec);
    expect(image?.mime).toBe('image/jpeg');
    expect(codec.encoded).toEqual([[1536, 1152, 0.85]]);
    expect(scaledSize(1000, 3072)).toEqual({ width: 500, height: 1536 });
    expect(scaledSize(800, 600)).toEqual({ width: 800, height: 600 });
  });

  it('sends at most four, skips missing, pending and oversized pictures with reasons', async () => {
    const codec = fakeCodec(10, 10);
    const small = pngImage(2, 2);
    const imageSource = (id: string, bytes: Uint8Array | null): AttachmentSource => ({
      manifest: manifest({
        fileId: id,
        fileName: `${id}.png`,
        modality: 'image',
        mime: 'image/png',
        defaultRetrieval: 'vision',
      }),
      loadChunkIndex: () => Promise.resolve(null),
      readBytes: () => Promise.resolve(bytes),
      readVisionAsset: () => Promise.resolve(null),
    });
    const scan: AttachmentSource = {
      manifest: manifest({
        fileId: 'p',
        defaultRetrieval: 'vision',
        blocks: [
          {
            blockId: 'pdf-0',
            kind: 'scan',
            page: 1,
            textConfidence: 0,
            visionAssetId: 'p:p1',
            chunkIds: [],
          },
          {
            blockId: 'vis-0',
            kind: 'image',
            textConfidence: 0,
            visionAssetId: 'p:xo1_0',
            chunkIds: [],
          },
        ],
      }),
      loadChunkIndex: () => Promise.reject(new Error('invalid chunk index')),
      readBytes: () => Promise.resolve(null),
      readVisionAsset: () => Promise.resolve(null),
    };
    const result = await prepareAttachmentsForSend(
      [
        imageSource('a', small),
        imageSource('big', new Uint8Array(4 * 1024 * 1024 + 1)),
        imageSource('gone', null),
        scan,
        imageSource('b', small),
        imageSource('c', small),
        imageSource('d', small),
        imageSource('e', small),
      ],
      codec,
    );
    expect(result.images.map((i) => i.fileId)).toEqual(['a', 'b', 'c', 'd']);
    expect(result.skipped).toEqual([
      'image_too_large:big.png',
      'vision_asset_missing:gone.png',
      'pdf_page_render_pending:p:p1',
      'vision_asset_missing:p:xo1_0',
    ]);
    expect(result.files).toHaveLength(8);
  });
});

describe('vault on disk', () => {
  const transcript = (id: string) => `---\nchat_id: ${id}\ntitle: T\n---\n`;

  it('stores an attachment below its chat and reads every part back', async () => {
    const volume = new MemoryMarkdownVolume();
    await volume.writeUtf8(
      'chats/work/plan-ab12/conversation.md',
      '---\nchatId: "AB12"\ntitle: T\n---\n',
    );
    await volume.writeUtf8('chats/other/conversation.md', transcript('zz'));
    let n = 0;
    const vault = new VaultService(volume, () => `id${++n}`);
    const saved = await vault.saveChatAttachment('ab12', {
      fileName: 'q.pdf',
      bytes: textPdf(['Quarterly numbers are up']),
      declaredMime: 'application/pdf',
    });
    expect(saved).toMatchObject({
      fileId: 'id1',
      scope: 'chat',
      chatId: 'ab12',
      storageRel: 'chats/work/plan-ab12/attachments/id1',
    });
    expect(await volume.listNames('chats/work/plan-ab12/attachments/id1')).toEqual([
      'chunks.json',
      'file.bytes.b64',
      'manifest.json',
    ]);
    expect(volume.files.get('chats/work/plan-ab12/attachments/id1/manifest.json')).toMatch(
      /^\{\n {2}"fileId": "id1",/,
    );
    const index = await vault.loadChatChunkIndex('ab12', 'id1');
    expect(index?.chunks[0]?.text).toContain('Quarterly numbers');
    expect(await vault.readChatAttachmentBytes('AB12', 'id1')).toEqual(
      textPdf(['Quarterly numbers are up']),
    );
    await expect(
      vault.saveChatAttachment('missing', {
        fileName: 'a.txt',
        bytes: new Uint8Array(),
        declaredMime: null,
      }),
    ).rejects.toThrow('chat folder not found');
  });

  it('team references: four folders, names made safe, listed by file name', async () => {
    const volume = new MemoryMarkdownVolume();
    let n = 0;
    const vault = new VaultService(volume, () => `t${++n}`);
    const saved = await vault.saveTeamReference({
      fileName: ' Q3 plan?*.md ',
      bytes: new TextEncoder().encode('# Plan'),
      declaredMime: null,
    });
    await vault.saveTeamReference({
      fileName: 'pic.png',
      bytes: pngImage(3, 3),
      declaredMime: 'image/png',
    });
    await volume.writeUtf8('team-vault/.manifest/t0.json', 'not json');
    expect(saved.storageRel).toBe('team-vault/reference/t1--Q3 plan.md.bytes.b64');
    expect(await volume.listNames('team-vault')).toEqual([
      '.chunks',
      '.manifest',
      '.vision',
      'reference',
    ]);
    expect((await vault.listTeamReferences()).map((m) => m.fileName)).toEqual([
      ' Q3 plan?*.md ',
      'pic.png',
    ]);
    expect(await vault.readTeamBytes({ fileId: 't2', fileName: 'pic.png' })).toEqual(
      pngImage(3, 3),
    );
  });

  it.each([
    ['', 'file'],
    ['  report.final.PDF ', 'report.final.PDF'],
    ['.hidden', '.hidden'],
    ['a/b\\c:d.txt', 'a-b-c-d.txt'],
    ['---.x*y', 'file.xy'],
    [`${'n'.repeat(100)}.${'e'.repeat(20)}`, `${'n'.repeat(80)}.${'e'.repeat(16)}`],
  ])('safe name of "%s" is "%s"', (name, safe) => {
    expect(safeVaultFileName(name)).toBe(safe);
  });

  it('asset names and chunk index checks', () => {
    expect(assetFileName('f:p1')).toBe('f_p1');
    expect(assetFileName('a::b//c')).toBe('a_b_c');
    expect(() => parseChunkIndex('{"ingestVersion": 2, "chunks": []}')).toThrow(
      'invalid chunk index',
    );
    expect(() => parseChunkIndex('{"ingestVersion": 1, "chunks": {}}')).toThrow(
      'invalid chunk index',
    );
  });
});
