// The edited picture a reply returns: the fenced "quorvel-edited-image" block, read and checked
// (JSON shape, the picture it edits, base64 that decodes to a PNG, JPEG, WebP or GIF of at most
// 4 MiB). The stored reply keeps its text without the block.
import { base64UrlToBytes } from '@/channel/base64url';
import type { TurnAttachment } from '@/chat/turnContextSources';
import { sniffDocument } from '@/vault/sniffDocument';
import { EDITED_IMAGE_FENCE } from './imageEditRequest';

export const MAX_EDITED_IMAGE_BYTES = 4 * 1024 * 1024;

const IMAGE_MIMES = new Set(['image/png', 'image/jpeg', 'image/webp', 'image/gif']);

export interface EditedImage {
  source: TurnAttachment;
  bytes: Uint8Array;
  /** The type the bytes really have (not the one the reply claims). */
  mime: string;
  note?: string;
}

export type EditedImageBlock =
  | { kind: 'missing' }
  | { kind: 'invalid'; detail: string }
  | { kind: 'ok'; image: EditedImage; textWithout: string };

const BLOCK = new RegExp(
  '(?:^|\\n)[ \\t]*(`{3,}|~{3,})[ \\t]*' +
    EDITED_IMAGE_FENCE +
    '[^\\n]*\\n([\\s\\S]*?)\\n?[ \\t]*\\1[ \\t]*(?=\\n|$)',
);

function invalid(detail: string): EditedImageBlock {
  return { kind: 'invalid', detail };
}

/** Reads the block out of `text` (the reply's answer) for one of `sources`. */
export function readEditedImageBlock(
  text: string,
  sources: readonly TurnAttachment[],
): EditedImageBlock {
  const match = BLOCK.exec(text);
  if (!match) return { kind: 'missing' };
  const textWithout = (text.slice(0, match.index) + text.slice(match.index + match[0].length))
    .replace(/\n{3,}/g, '\n\n')
    .trim();
  let value: unknown;
  try {
    value = JSON.parse(match[2]!);
  } catch (error) {
    return invalid(`not JSON (${error instanceof Error ? error.message : String(error)})`);
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value))
    return invalid('not a JSON object');
  const fields = value as Record<string, unknown>;
  const id = typeof fields.sourceFileId === 'string' ? fields.sourceFileId.trim() : '';
  const source =
    id === '' && sources.length === 1 ? sources[0] : sources.find((s) => s.fileId === id);
  if (!source) return invalid(`sourceFileId "${id}" names none of the attached pictures`);
  if (typeof fields.base64 !== 'string' || fields.base64.trim() === '')
    return invalid('"base64" is missing or empty');
  const compact = fields.base64.replace(/^data:[^,]*,/, '').replace(/\s+/g, '');
  if (!/^[A-Za-z0-9+/_-]+={0,2}$/.test(compact)) return invalid('"base64" is not base64 text');
  let bytes: Uint8Array;
  try {
    bytes = base64UrlToBytes(compact);
  } catch (error) {
    return invalid(`"base64" does not decode (${error instanceof Error ? error.message : ''})`);
  }
  if (bytes.length > MAX_EDITED_IMAGE_BYTES)
    return invalid(`the picture has ${bytes.length} bytes, more than ${MAX_EDITED_IMAGE_BYTES}`);
  const sniffed = sniffDocument(bytes, '', null);
  if (sniffed.modality !== 'image' || !IMAGE_MIMES.has(sniffed.mime))
    return invalid('"base64" does not hold a PNG, JPEG, WebP or GIF picture');
  const note =
    typeof fields.note === 'string' && fields.note.trim() ? fields.note.trim() : undefined;
  return {
    kind: 'ok',
    image: { source, bytes, mime: sniffed.mime, ...(note ? { note } : {}) },
    textWithout,
  };
}
