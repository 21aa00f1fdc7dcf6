// Attaching a file: its kind, its text as blocks with a confidence, its pictures as vision
// assets, and the chunk index excerpts are chosen from. Extraction problems never fail an
// attach; they become warnings and lower confidence.
import { readDocx } from './docxReader';
import {
  EMBED_BUDGET_BYTES,
  EMBED_DEPTH_LIMIT,
  EMBED_MAX_FILES,
  PDF_MAX_PICTURES,
  PDF_MAX_RENDERED_PAGES,
  PDF_PICTURE_MIN_SIDE,
  PDF_RENDER_SCALE,
  TEXT_CONFIDENCE_THRESHOLD,
  type ChunkIndex,
  type IngestBlock,
  type IngestManifest,
  type Modality,
  type VaultPick,
  type VisionAsset,
} from './ingestTypes';
import { declaresImageSubtype, embeddedFileStreams, pdfTextFromBytes } from './pdfBytes';
import { openPdf, yieldToEventLoop, type PdfReader } from './pdfReader';
import { DOCX_MIME, sniffDocument } from './sniffDocument';
import { buildChunks, chunkIdsFor, scoreExtractedText } from './textScoring';

export interface IngestResult {
  manifest: IngestManifest;
  chunkIndex: ChunkIndex;
  assets: VisionAsset[];
}

interface Extraction {
  modality: Modality;
  mime: string;
  blocks: IngestBlock[];
  warnings: string[];
  assets: VisionAsset[];
  text: string;
  isPdf: boolean;
  pdf: PdfReader | null;
}

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes.slice());
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

function textBlock(
  blockId: string,
  kind: IngestBlock['kind'],
  text: string,
  confidence: number,
  page?: number,
): IngestBlock {
  return {
    blockId,
    kind,
    ...(page !== undefined ? { page } : {}),
    text,
    textConfidence: confidence,
    chunkIds: chunkIdsFor(blockId, text, confidence),
  };
}

function structuredValid(text: string, name: string): boolean {
  const lower = name.toLowerCase();
  const lines = text.split(/\r?\n/).filter((line) => line.trim() !== '');
  try {
    if (lower.endsWith('.jsonl') || lower.endsWith('.ndjson')) {
      lines.forEach((line) => JSON.parse(line));
      return lines.length > 0;
    }
    if (lower.endsWith('.csv') || lower.endsWith('.tsv')) {
      const sep = lower.endsWith('.tsv') ? '\t' : ',';
      return lines.length > 0 && lines[0]!.includes(sep);
    }
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

async function extractPdf(
  fileId: string,
  bytes: Uint8Array,
  warnings: string[],
): Promise<{ blocks: IngestBlock[]; text: string; pdf: PdfReader | null }> {
  let pdf: PdfReader | null = null;
  let pageTexts: string[] = [];
  try {
    pdf = await openPdf(bytes);
    pageTexts = await pdf.pageTexts();
    warnings.push('pdf_text_pdfjs');
  } catch {
    pageTexts = [pdfTextFromBytes(bytes)];
  }
  const text = pageTexts.filter((t) => t !== '').join('\n\n');
  const pageCount = pdf?.pageCount ?? 1;
  const likelyScan = declaresImageSubtype(bytes) && text.trim().length < 8;
  if (likelyScan) warnings.push('pdf_likely_scan');
  const score = scoreExtractedText(text);
  const perPage = (firstText?: string): IngestBlock[] =>
    Array.from({ length: pageCount }, (_, i) => ({
      blockId: `pdf-${i}`,
      kind: 'scan' as const,
      page: i + 1,
      ...(i === 0 && firstText ? { text: firstText } : {}),
      textConfidence: i === 0 && firstText ? score.score : 0,
      visionAssetId: `${fileId}:p${i + 1}`,
      visionMeta: { source: 'pdf_page', page: i + 1, label: `Page ${i + 1}` },
      chunkIds: [],
    }));
  if (text.trim() === '') return { blocks: perPage(), text, pdf };
  warnings.push(...score.warnings);
  if (pageCount > 1 && score.score < TEXT_CONFIDENCE_THRESHOLD) {
    warnings.push('pdf_per_page_vision_heuristic');
    return { blocks: perPage(text.trim().slice(0, 500)), text, pdf };
  }
  if (likelyScan) {
    const block: IngestBlock = {
      blockId: 'pdf-0',
      kind: 'scan',
      page: 1,
      text,
      textConfidence: Math.min(score.score, 0.3),
      visionAssetId: `${fileId}:p1`,
      visionMeta: { source: 'pdf_page', page: 1, label: 'Page 1' },
      chunkIds: [],
    };
    return { blocks: [block], text, pdf };
  }
  return { blocks: [textBlock('pdf-0', 'text_extracted', text.trim(), score.score, 1)], text, pdf };
}

async function extract(fileId: string, pick: VaultPick): Promise<Extraction> {
  const sniff = sniffDocument(pick.bytes, pick.fileName, pick.declaredMime);
  const lower = pick.fileName.toLowerCase();
  const warnings = [...sniff.warnings];
  const result: Extraction = {
    modality: sniff.modality,
    mime: sniff.mime,
    blocks: [],
    warnings,
    assets: [],
    text: '',
    isPdf: sniff.mime === 'application/pdf' || lower.endsWith('.pdf'),
    pdf: null,
  };
  switch (sniff.modality) {
    case 'image':
      result.blocks.push({
        blockId: 'img-0',
        kind: 'image',
        textConfidence: 0,
        visionAssetId: `${fileId}:0`,
        visionMeta: { mime: sniff.mime, source: 'raster', fileName: pick.fileName },
        chunkIds: [],
      });
      break;
    case 'text': {
      let text = '';
      try {
        text = new TextDecoder('utf-8', { fatal: true }).decode(pick.bytes);
        if (text.includes('\u0000')) throw new Error('NUL');
      } catch {
        text = '';
        warnings.push('text_native_decode_failed');
      }
      result.text = text;
      result.blocks.push(textBlock('txt-0', 'text_native', text.trim(), text === '' ? 0 : 1));
      break;
    }
    case 'structured': {
      const text = new TextDecoder('utf-8').decode(pick.bytes);
      const valid = structuredValid(text, pick.fileName);
      if (!valid) warnings.push('structured_parse_failed');
      const score = scoreExtractedText(text).score;
      result.text = text;
      result.blocks.push(
        textBlock('struct-0', 'text_native', text.trim(), valid ? Math.max(score, 0.9) : score),
      );
      break;
    }
    case 'document':
      if (sniff.mime === DOCX_MIME || lower.endsWith('.docx')) {
        let text = '';
        try {
          const docx = await readDocx(pick.bytes);
          text = docx.text;
          docx.pictures.forEach((picture, n) => {
            const assetId = `${fileId}:docx${n}`;
            result.assets.push({
              assetId,
              bytes: picture.bytes,
              mime: picture.mime,
              meta: {
                mime: picture.mime,
                source: 'docx_media',
                pictureIndex: n + 1,
                label: `Figure ${n + 1}`,
                ...(picture.alt ? { alt: picture.alt } : {}),
              },
            });
            result.blocks.push({
              blockId: `docximg-${n}`,
              kind: 'image',
              textConfidence: 0,
              visionAssetId: assetId,
              visionMeta: result.assets[result.assets.length - 1]!.meta,
              chunkIds: [],
            });
          });
        } catch {
          warnings.push('docx_extract_failed');
        }
        const score = scoreExtractedText(text);
        if (text !== '') warnings.push(...score.warnings);
        result.text = text;
        result.blocks.unshift(textBlock('docx-0', 'text_extracted', text, score.score, 1));
      } else {
        const pdf = await extractPdf(fileId, pick.bytes, warnings);
        result.blocks.push(...pdf.blocks);
        result.text = pdf.text;
        result.pdf = pdf.pdf;
      }
      break;
    default:
      warnings.push('unknown_modality');
      result.blocks.push({
        blockId: 'unk-0',
        kind: 'scan',
        textConfidence: 0,
        visionAssetId: `${fileId}:0`,
        chunkIds: [],
      });
  }
  return result;
}

/** Blocks whose text is too poor to quote are served by their picture instead. */
function demoteLowConfidence(blocks: IngestBlock[], warnings: string[]): void {
  for (const block of blocks) {
    if (block.kind === 'image' || block.textConfidence >= TEXT_CONFIDENCE_THRESHOLD) continue;
    block.kind = 'scan';
    block.visionAssetId = block.visionAssetId ?? block.blockId;
    block.chunkIds = [];
    warnings.push(`block_${block.blockId}_low_text_confidence`);
  }
}

interface EmbedContext {
  rootFileId: string;
  seen: Set<string>;
  budget: { left: number };
  imageCount: { n: number };
  childCount: { n: number };
}

async function ingestEmbedded(
  pdfBytes: Uint8Array,
  pdf: PdfReader | null,
  depth: number,
  context: EmbedContext,
  into: Extraction,
): Promise<void> {
  const byName = new Map<string, Uint8Array | null>();
  for (const c of await embeddedFileStreams(pdfBytes, EMBED_MAX_FILES)) byName.set(c.name, c.bytes);
  for (const a of (await pdf?.attachments().catch(() => [])) ?? []) {
    const known = byName.get(a.name);
    if (!known || known.length < a.bytes.length) byName.set(a.name, a.bytes);
  }
  const candidates = [...byName].slice(0, EMBED_MAX_FILES);
  if (candidates.length === 0) return;
  const withBytes = candidates.filter(([, b]) => b && b.length > 0).map(([n]) => n);
  into.warnings.push(
    `pdf_embedded_files:${(withBytes.length > 0 ? withBytes : candidates.map(([n]) => n)).join(',')}`,
  );
  for (const [name, bytes] of candidates) {
    await yieldToEventLoop();
    if (depth >= EMBED_DEPTH_LIMIT) {
      into.warnings.push(`pdf_embed_depth_exceeded:${name}`);
      continue;
    }
    if (!bytes || bytes.length === 0) {
      into.warnings.push(`pdf_embedded_file:${name}`);
      continue;
    }
    if (bytes.length > context.budget.left) {
      into.warnings.push(`pdf_embed_budget_exceeded:${name}`);
      continue;
    }
    const digest = await sha256Hex(bytes);
    if (context.seen.has(digest)) {
      into.warnings.push(`pdf_embed_cycle_skipped:${name}`);
      continue;
    }
    context.seen.add(digest);
    context.budget.left -= bytes.length;
    const sniff = sniffDocument(bytes, name, null);
    if (sniff.modality === 'image') {
      const n = context.imageCount.n++;
      const assetId = `${context.rootFileId}:emb${depth}_${n}`;
      const meta = {
        mime: sniff.mime,
        source: 'pdf_embed',
        fileName: name,
        parentFileId: context.rootFileId,
        embedDepth: depth,
        label: name,
      };
      into.assets.push({ assetId, bytes, mime: sniff.mime, meta });
      into.blocks.push({
        blockId: `pdfef-${n}`,
        kind: 'image',
        textConfidence: 0,
        visionAssetId: assetId,
        visionMeta: meta,
        chunkIds: [],
      });
      continue;
    }
    const lower = name.toLowerCase();
    const isPdf = sniff.mime === 'application/pdf' || lower.endsWith('.pdf');
    const isDocx = sniff.mime === DOCX_MIME || lower.endsWith('.docx');
    if (!isPdf && !isDocx) {
      into.warnings.push(`pdf_embedded_file:${name}`);
      continue;
    }
    try {
      const child = await extract(`${context.rootFileId}:child`, {
        fileName: name,
        bytes,
        declaredMime: null,
      });
      if (child.isPdf) await ingestEmbedded(bytes, child.pdf, depth + 1, context, child);
      await child.pdf?.close().catch(() => undefined);
      for (const block of child.blocks) {
        const k = context.childCount.n++;
        const blockId = `child-${k}`;
        into.blocks.push({
          ...block,
          blockId,
          chunkIds: block.chunkIds.map((_, i) => `${blockId}-c${i}`),
          visionMeta: {
            ...block.visionMeta,
            fileName: name,
            parentFileId: context.rootFileId,
            embedDepth: depth,
          },
        });
      }
      into.warnings.push(...child.warnings.map((w) => `child:${w}`));
      into.assets.push(...child.assets);
      if (child.text.trim() !== '') into.text = `${into.text}\n\n${child.text}`.trim();
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      into.warnings.push(`pdf_embed_reingest_failed:${name}:${message}`);
    }
  }
}

/** Page renders for the scan blocks and the pages' own pictures, as PNG. */
async function materializeVisionAssets(fileId: string, into: Extraction): Promise<void> {
  const pdf = into.pdf;
  if (!pdf) return;
  let rendered = 0;
  for (const block of into.blocks) {
    if (block.kind !== 'scan' || !block.page || !block.visionAssetId?.startsWith(`${fileId}:p`))
      continue;
    if (rendered >= PDF_MAX_RENDERED_PAGES) break;
    const png = await pdf.renderPage(block.page - 1, PDF_RENDER_SCALE).catch(() => null);
    await yieldToEventLoop();
    if (!png) continue;
    rendered += 1;
    const meta = {
      mime: 'image/png',
      source: 'pdf_page',
      page: block.page,
      label: `Page ${block.page}`,
      ...(block.text ? { anchorText: block.text.slice(0, 500) } : {}),
    };
    block.visionMeta = meta;
    into.assets.push({ assetId: block.visionAssetId, bytes: png, mime: 'image/png', meta });
  }
  let pictures = 0;
  for (let page = 1; page <= pdf.pageCount && pictures < PDF_MAX_PICTURES; page += 1) {
    const found = await pdf.pictures(page - 1, PDF_PICTURE_MIN_SIDE).catch(() => []);
    await yieldToEventLoop();
    for (let n = 0; n < found.length && pictures < PDF_MAX_PICTURES; n += 1) {
      pictures += 1;
      into.assets.push({
        assetId: `${fileId}:xo${page}_${n}`,
        bytes: found[n]!.bytes,
        mime: 'image/png',
        meta: {
          mime: 'image/png',
          source: 'pdf_embed',
          page,
          pictureIndex: n + 1,
          label: `Figure ${pictures} (page ${page})`,
        },
      });
    }
  }
}

function textQualityOf(modality: Modality, confidence: number): IngestManifest['textQuality'] {
  if (modality === 'image') return 'n/a';
  if (confidence >= 0.85) return 'good';
  if (confidence >= TEXT_CONFIDENCE_THRESHOLD) return 'degraded';
  return 'low';
}

/** Everything attaching `pick` stores: manifest, chunk index and vision assets. */
export async function ingestFile(fileId: string, pick: VaultPick): Promise<IngestResult> {
  const extraction = await extract(fileId, pick);
  try {
    if (extraction.isPdf) {
      const sha = await sha256Hex(pick.bytes);
      await ingestEmbedded(
        pick.bytes,
        extraction.pdf,
        1,
        {
          rootFileId: fileId,
          seen: new Set([sha]),
          budget: { left: EMBED_BUDGET_BYTES },
          imageCount: { n: 0 },
          childCount: { n: 0 },
        },
        extraction,
      );
    }
    await materializeVisionAssets(fileId, extraction);
  } finally {
    await extraction.pdf?.close().catch(() => undefined);
  }
  const { blocks, warnings, assets } = extraction;
  const named = new Set(blocks.map((b) => b.visionAssetId).filter(Boolean));
  let vis = 0;
  for (const asset of assets) {
    if (named.has(asset.assetId)) continue;
    blocks.push({
      blockId: `vis-${vis++}`,
      kind: 'image',
      textConfidence: 0,
      visionAssetId: asset.assetId,
      visionMeta: asset.meta,
      chunkIds: [],
    });
  }
  demoteLowConfidence(blocks, warnings);
  const confidence = blocks.reduce((max, b) => Math.max(max, b.textConfidence), 0);
  const visionOnly =
    blocks.some((b) => b.kind === 'image' || b.kind === 'scan') &&
    blocks.every((b) => b.visionAssetId && b.chunkIds.length === 0);
  const hasText = blocks.some((b) => b.chunkIds.length > 0 && b.text);
  const retrieval: IngestManifest['defaultRetrieval'] =
    extraction.modality === 'image'
      ? 'vision'
      : hasText
        ? 'text'
        : blocks.some((b) => b.visionAssetId)
          ? 'vision'
          : 'metadata';
  const preview = extraction.text.trim().slice(0, 500);
  const manifest: IngestManifest = {
    fileId,
    sha256: await sha256Hex(pick.bytes),
    fileName: pick.fileName,
    mime: extraction.mime,
    modality: extraction.modality,
    ingestVersion: 1,
    tierReached: extraction.modality === 'image' || visionOnly || !hasText ? 'V' : '4',
    textConfidence: confidence,
    textQuality: textQualityOf(extraction.modality, confidence),
    defaultRetrieval: retrieval,
    blocks,
    warnings: [...new Set(warnings)],
    ...(preview !== '' ? { extractedTextPreview: preview } : {}),
  };
  return {
    manifest,
    chunkIndex: { fileId, ingestVersion: 1, chunks: buildChunks(blocks) },
    assets,
  };
}
