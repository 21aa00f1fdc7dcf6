// What attaching a file produces: the manifest of its extracted text and pictures, and the
// chunk index that excerpts are chosen from at send time.

export interface VaultPick {
  fileName: string;
  bytes: Uint8Array;
  declaredMime: string | null;
}

export type Modality = 'image' | 'text' | 'structured' | 'document' | 'unknown';
export type BlockKind = 'image' | 'text_native' | 'text_extracted' | 'scan';

export interface VisionMeta {
  mime?: string;
  source?: string;
  page?: number;
  pictureIndex?: number;
  label?: string;
  alt?: string;
  anchorText?: string;
  fileName?: string;
  parentFileId?: string;
  embedDepth?: number;
}

export interface IngestBlock {
  blockId: string;
  kind: BlockKind;
  page?: number;
  text?: string;
  textConfidence: number;
  visionAssetId?: string;
  visionMeta?: VisionMeta;
  chunkIds: string[];
}

export interface IngestManifest {
  fileId: string;
  sha256: string;
  fileName: string;
  mime: string;
  modality: Modality;
  ingestVersion: 1;
  tierReached: '4' | 'V';
  textConfidence: number;
  textQuality: 'n/a' | 'good' | 'degraded' | 'low';
  defaultRetrieval: 'text' | 'vision' | 'metadata';
  blocks: IngestBlock[];
  warnings: string[];
  extractedTextPreview?: string;
}

export interface Chunk {
  chunkId: string;
  blockId: string;
  text: string;
  charStart: number;
  charEnd: number;
}

export interface ChunkIndex {
  fileId: string;
  ingestVersion: 1;
  chunks: Chunk[];
}

/** A picture extracted or rendered from a file, kept beside it. */
export interface VisionAsset {
  assetId: string;
  bytes: Uint8Array;
  mime: string;
  meta: VisionMeta;
}

export const CHUNK_SIZE = 1200;
export const TEXT_CONFIDENCE_THRESHOLD = 0.55;
export const MAX_IMAGES_PER_MESSAGE = 4;
export const MAX_IMAGE_BYTES = 4 * 1024 * 1024;
export const IMAGE_AS_IS_BYTES = 384 * 1024;
export const IMAGE_MAX_SIDE = 1536;
export const IMAGE_JPEG_QUALITY = 0.85;
export const EXCERPTS_PER_FILE = 8;
export const EMBED_DEPTH_LIMIT = 2;
export const EMBED_BUDGET_BYTES = 50 * 1024 * 1024;
export const EMBED_MAX_FILES = 24;
export const PDF_MAX_PICTURES = 16;
export const PDF_PICTURE_MIN_SIDE = 48;
export const PDF_RENDER_SCALE = 1.5;
export const PDF_MAX_RENDERED_PAGES = 32;
