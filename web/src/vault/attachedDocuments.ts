// What a send carries of its attachments: the "Attached documents" block merged into the
// user's message (with the excerpts that fit the user's words best) and up to four pictures.
import {
  EXCERPTS_PER_FILE,
  MAX_IMAGES_PER_MESSAGE,
  MAX_IMAGE_BYTES,
  type Chunk,
  type ChunkIndex,
  type IngestManifest,
} from './ingestTypes';
import { buildChunks } from './textScoring';
import { prepareImageForSend, type ImageCodec, type PreparedImage } from './imagePrep';

/** The words of a text that excerpts are matched on. */
export function queryWords(text: string): string[] {
  const words = text.toLowerCase().match(/[\p{L}\p{N}\u4e00-\u9fff]{2,}/gu) ?? [];
  return [...new Set(words)];
}

/** Up to `limit` chunks ranked for the words; without words or matches, the first ones. */
export function rankChunks(chunks: Chunk[], userText: string, limit = EXCERPTS_PER_FILE): Chunk[] {
  const words = queryWords(userText);
  if (words.length === 0) return chunks.slice(0, limit);
  const ranked = chunks
    .map((chunk, position) => {
      const text = chunk.text.toLowerCase();
      let score = 0;
      for (const word of words) if (text.includes(word)) score += word.length >= 4 ? 3 : 1;
      return { chunk, position, score };
    })
    .filter((entry) => entry.score > 0)
    .sort((a, b) => b.score - a.score || a.position - b.position)
    .slice(0, limit)
    .map((entry) => entry.chunk);
  return ranked.length > 0 ? ranked : chunks.slice(0, limit);
}

export interface AttachedFile {
  manifest: IngestManifest;
  chunks: Chunk[];
}

function visionLines(manifest: IngestManifest): string[] {
  const lines: string[] = [];
  let number = 0;
  for (const block of manifest.blocks) {
    if (!block.visionAssetId) continue;
    number += 1;
    const meta = block.visionMeta ?? {};
    const parts = [`picture ${number}`];
    const page = meta.page ?? block.page;
    if (page !== undefined) parts.push(`page ${page}`);
    if (meta.pictureIndex !== undefined) parts.push(`#${meta.pictureIndex}`);
    if (meta.label) parts.push(`title: ${meta.label}`);
    if (meta.alt && meta.alt !== meta.label) parts.push(`alt: ${meta.alt}`);
    if (meta.source) parts.push(`source: ${meta.source}`);
    if (meta.anchorText) parts.push(`nearby text: "${meta.anchorText.slice(0, 200)}"`);
    lines.push(`- ${parts.join(' · ')}`);
  }
  return lines;
}

export function formatAttachedDocumentsBlock(
  files: AttachedFile[],
  userText: string,
  imagesAttached: boolean,
): string {
  const lines = ['# Attached documents', ''];
  for (const { manifest, chunks } of files) {
    lines.push(`## ${manifest.fileName}`, '');
    let meta = `_fileId: ${manifest.fileId} · modality: ${manifest.modality} · quality: ${manifest.textQuality} · retrieval: ${manifest.defaultRetrieval}`;
    if (manifest.warnings.length > 0)
      meta += ` · warnings: ${manifest.warnings.slice(0, 3).join(', ')}`;
    lines.push(`${meta}_`, '');
    const hasVision =
      manifest.defaultRetrieval === 'vision' || manifest.blocks.some((b) => b.visionAssetId);
    if (hasVision) {
      if (imagesAttached) {
        lines.push(
          manifest.modality === 'image'
            ? '_Raster image bytes are attached to this user message for the vision model._'
            : '_Vision assets (PDF pages or embedded pictures) are attached to this user message for the vision model._',
          '',
        );
      }
      lines.push('### Vision assets', '', ...visionLines(manifest), '');
      const embedded = manifest.warnings.find((w) => w.startsWith('pdf_embedded_files:'));
      if (embedded)
        lines.push(
          '### Embedded file attachments (metadata only)',
          '',
          embedded.slice('pdf_embedded_files:'.length),
          '',
        );
    }
    if (manifest.defaultRetrieval === 'metadata') {
      lines.push('_No text index available for this file type._', '');
    } else if (chunks.length > 0) {
      lines.push('### Relevant excerpts', '');
      for (const chunk of rankChunks(chunks, userText)) lines.push(chunk.text.trim(), '');
    } else if (manifest.extractedTextPreview) {
      lines.push('### Preview', '', manifest.extractedTextPreview, '');
    } else {
      lines.push('_No searchable text was extracted from this attachment._', '');
    }
  }
  lines.push(
    '_Use the excerpts above as grounding for this turn. Cite the file name when relying on them._',
  );
  return lines.join('\n').trimEnd();
}

/** Where send-time preparation reads an attachment's stored parts. */
export interface AttachmentSource {
  manifest: IngestManifest;
  loadChunkIndex(): Promise<ChunkIndex | null>;
  readBytes(): Promise<Uint8Array | null>;
  readVisionAsset(assetId: string): Promise<Uint8Array | null>;
}

export interface SendImage extends PreparedImage {
  fileId: string;
}

export interface PreparedAttachments {
  files: AttachedFile[];
  images: SendImage[];
  /** Pictures that could not go, as reason codes with the file name. */
  skipped: string[];
}

/** Reads what the send needs of each attachment: its chunks and up to four pictures. */
export async function prepareAttachmentsForSend(
  sources: AttachmentSource[],
  codec?: ImageCodec,
): Promise<PreparedAttachments> {
  const files: AttachedFile[] = [];
  const images: SendImage[] = [];
  const skipped: string[] = [];
  const addImage = async (fileId: string, name: string, bytes: Uint8Array, mime: string) => {
    if (bytes.length > MAX_IMAGE_BYTES) {
      skipped.push(`image_too_large:${name}`);
      return;
    }
    try {
      const prepared = await prepareImageForSend(bytes, mime, codec);
      if (prepared) images.push({ ...prepared, fileId });
      else skipped.push(`image_too_large:${name}`);
    } catch {
      skipped.push(`image_unreadable:${name}`);
    }
  };
  for (const source of sources) {
    const { manifest } = source;
    let index: ChunkIndex | null = null;
    try {
      index = await source.loadChunkIndex();
    } catch {
      index = null;
    }
    files.push({ manifest, chunks: index?.chunks ?? buildChunks(manifest.blocks) });
    if (images.length >= MAX_IMAGES_PER_MESSAGE) continue;
    if (manifest.modality === 'image') {
      const bytes = await source.readBytes().catch(() => null);
      if (bytes)
        await addImage(
          manifest.fileId,
          manifest.fileName,
          bytes,
          manifest.mime.startsWith('image/') ? manifest.mime : 'image/jpeg',
        );
      else skipped.push(`vision_asset_missing:${manifest.fileName}`);
      continue;
    }
    for (const block of manifest.blocks) {
      if (!block.visionAssetId || images.length >= MAX_IMAGES_PER_MESSAGE) continue;
      const bytes = await source.readVisionAsset(block.visionAssetId).catch(() => null);
      if (!bytes) {
        skipped.push(
          `${block.kind === 'scan' ? 'pdf_page_render_pending' : 'vision_asset_missing'}:${block.visionAssetId}`,
        );
        continue;
      }
      await addImage(
        manifest.fileId,
        manifest.fileName,
        bytes,
        block.visionMeta?.mime ?? 'image/png',
      );
    }
  }
  return { files, images, skipped };
}
