// What kind of file an attachment is: by its first bytes, then by the type the picker
// reported, then by its name (which files the pickers accept at all: acceptedAttachments.ts).
import { DOCX_MIME } from './acceptedAttachments';
import type { Modality } from './ingestTypes';

export {
  DOCX_MIME,
  dragMayHoldAcceptedFile,
  extensionOf,
  isAcceptedAttachment,
} from './acceptedAttachments';

export interface SniffResult {
  modality: Modality;
  /** The reconciled media type. */
  mime: string;
  warnings: string[];
}

function startsWith(bytes: Uint8Array, prefix: number[], at = 0): boolean {
  return prefix.every((b, i) => bytes[at + i] === b);
}

function byMagic(bytes: Uint8Array): { mime: string; modality: Modality } | null {
  if (startsWith(bytes, [0xff, 0xd8, 0xff])) return { mime: 'image/jpeg', modality: 'image' };
  if (startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))
    return { mime: 'image/png', modality: 'image' };
  if (startsWith(bytes, [0x52, 0x49, 0x46, 0x46]) && startsWith(bytes, [0x57, 0x45, 0x42, 0x50], 8))
    return { mime: 'image/webp', modality: 'image' };
  if (startsWith(bytes, [0x47, 0x49, 0x46])) return { mime: 'image/gif', modality: 'image' };
  if (startsWith(bytes, [0x25, 0x50, 0x44, 0x46]))
    return { mime: 'application/pdf', modality: 'document' };
  if (startsWith(bytes, [0x50, 0x4b]) && [0x03, 0x05, 0x07].includes(bytes[2]!))
    return { mime: 'application/zip', modality: 'document' };
  if (bytes.length >= 5) {
    const head = new TextDecoder('utf-8', { fatal: false }).decode(bytes.subarray(0, 64));
    if (/^\s*[[{]/.test(head)) return { mime: 'application/json', modality: 'structured' };
  }
  return null;
}

const STRUCTURED_NAMES = ['.json', '.csv', '.tsv', '.jsonl'];
const TEXT_NAMES = [
  ...'.md .markdown .txt .text .csv .tsv .json .jsonl .xml .html .htm .yml .yaml .skill.md'.split(
    ' ',
  ),
  ...'.ts .tsx .js .jsx .py .rs .go .java .c .cpp .h .sql .sh'.split(' '),
];

function byDeclaredTypeAndName(
  declared: string | null,
  name: string,
): { mime: string | null; modality: Modality } {
  const lower = name.toLowerCase();
  const endsWithAny = (list: string[]) => list.some((suffix) => lower.endsWith(suffix));
  if (declared && declared.includes('/')) {
    const type = declared.toLowerCase();
    if (type.startsWith('image/')) return { mime: declared, modality: 'image' };
    if (
      type === 'application/pdf' ||
      ((type === DOCX_MIME || type === 'application/msword') && endsWithAny(['.docx', '.doc']))
    )
      return { mime: declared, modality: 'document' };
    const structuredType = /json|csv/.test(type);
    if (type.startsWith('text/') || structuredType || type.includes('ndjson')) {
      const structured = structuredType || endsWithAny(STRUCTURED_NAMES);
      return { mime: declared, modality: structured ? 'structured' : 'text' };
    }
  }
  if (lower.endsWith('.pdf')) return { mime: 'application/pdf', modality: 'document' };
  if (lower.endsWith('.docx')) return { mime: DOCX_MIME, modality: 'document' };
  if (endsWithAny(STRUCTURED_NAMES)) return { mime: null, modality: 'structured' };
  if (endsWithAny(TEXT_NAMES)) return { mime: null, modality: 'text' };
  return { mime: null, modality: 'unknown' };
}

export function sniffDocument(
  bytes: Uint8Array,
  fileName: string,
  declaredMime: string | null,
): SniffResult {
  const lower = fileName.toLowerCase();
  let sniffed = byMagic(bytes);
  if (sniffed?.mime === 'application/zip' && lower.endsWith('.docx')) {
    const head = new TextDecoder('latin1').decode(bytes.subarray(0, 1024));
    if (head.includes('word/') || head.includes('[Content_Types].xml'))
      sniffed = { mime: DOCX_MIME, modality: 'document' };
  }
  let modality: Modality;
  let sniffedMime: string | null = sniffed?.mime ?? null;
  if (sniffed) modality = sniffed.modality;
  else {
    const guess = byDeclaredTypeAndName(declaredMime, fileName);
    modality = guess.modality;
    sniffedMime = null;
    if (guess.mime && guess.mime !== declaredMime) sniffedMime = guess.mime;
  }
  if (lower.endsWith('.docx') || lower.endsWith('.pdf')) {
    modality = 'document';
    if (!sniffedMime) sniffedMime = lower.endsWith('.pdf') ? 'application/pdf' : DOCX_MIME;
  }
  const mime = sniffedMime ?? declaredMime ?? 'application/octet-stream';
  const warnings: string[] = [];
  if (sniffedMime && declaredMime && sniffedMime !== declaredMime)
    warnings.push('mime_sniff_declared_mismatch');
  return { modality, mime, warnings };
}
