// How much an extracted text can be trusted, and how it is cut into chunks for excerpts.
import { CHUNK_SIZE, TEXT_CONFIDENCE_THRESHOLD, type Chunk, type IngestBlock } from './ingestTypes';

export interface TextScore {
  score: number;
  warnings: string[];
}

export function scoreExtractedText(text: string): TextScore {
  const trimmed = text.trim();
  if (trimmed === '') return { score: 0, warnings: ['empty_extract'] };
  const warnings: string[] = [];
  const alnum = trimmed.match(/[\p{L}\p{N}]/gu)?.length ?? 0;
  const ratio = alnum / trimmed.length;
  let score = 0.5 + 0.45 * ratio;
  if (trimmed.length >= 40) score += 0.05;
  if (trimmed.length >= 200) score += 0.05;
  if (ratio < 0.35) {
    warnings.push('low_alphanumeric_ratio');
    score -= 0.35;
  }
  if (/\(cid:\d+\)/.test(trimmed)) {
    warnings.push('cid_placeholders');
    score -= 0.25;
  }
  if (/(.)\1{8,}/su.test(trimmed)) {
    warnings.push('repeated_characters');
    score -= 0.15;
  }
  return { score: Math.min(1, Math.max(0, score)), warnings };
}

/** Consecutive pieces of the trimmed text with their offsets. */
export function cutIntoPieces(
  text: string,
  size = CHUNK_SIZE,
): { text: string; start: number; end: number }[] {
  const trimmed = text.trim();
  const pieces: { text: string; start: number; end: number }[] = [];
  for (let start = 0; start < trimmed.length; start += size) {
    const end = Math.min(trimmed.length, start + size);
    pieces.push({ text: trimmed.slice(start, end), start, end });
  }
  return pieces;
}

/** Chunk ids for a block's text, given only when it is trusted enough. */
export function chunkIdsFor(blockId: string, text: string, confidence: number): string[] {
  if (confidence < TEXT_CONFIDENCE_THRESHOLD) return [];
  return cutIntoPieces(text).map((_, i) => `${blockId}-c${i}`);
}

/** The chunk index of a file: every block that carries chunk ids, cut the same way. */
export function buildChunks(blocks: IngestBlock[]): Chunk[] {
  const chunks: Chunk[] = [];
  for (const block of blocks) {
    if (block.chunkIds.length === 0 || !block.text) continue;
    cutIntoPieces(block.text).forEach((piece, i) => {
      chunks.push({
        chunkId: block.chunkIds[i] ?? `${block.blockId}-c${i}`,
        blockId: block.blockId,
        text: piece.text,
        charStart: piece.start,
        charEnd: piece.end,
      });
    });
  }
  return chunks;
}
