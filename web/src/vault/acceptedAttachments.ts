// Which files the pickers, drops and pastes accept as attachments, by name or reported type.
export const DOCX_MIME = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

const ACCEPTED_EXTENSIONS = new Set(
  'pdf doc docx txt md markdown json csv png jpg jpeg webp gif'.split(' '),
);
const ACCEPTED_TYPES = new Set([
  'application/pdf',
  'application/msword',
  DOCX_MIME,
  'application/json',
  'application/csv',
]);

export function extensionOf(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot < 0 ? '' : fileName.slice(dot + 1).toLowerCase();
}

export function isAcceptedAttachment(fileName: string, browserType?: string | null): boolean {
  if (ACCEPTED_EXTENSIONS.has(extensionOf(fileName))) return true;
  const type = (browserType ?? '').toLowerCase();
  return ACCEPTED_TYPES.has(type) || type.startsWith('image/') || type.startsWith('text/');
}

/**
 * Whether dragged data may hold a file the pickers accept. While a drag is on, the page sees
 * each file's reported type but not its name: a file of an accepted type counts, and so does
 * one whose type is not told; a drag of only other files does not.
 */
export function dragMayHoldAcceptedFile(data: Pick<DataTransfer, 'types' | 'items'>): boolean {
  if (!data.types.includes('Files')) return false;
  const files = [...data.items].filter((item) => item.kind === 'file');
  if (files.length === 0) return true;
  return files.some((item) => item.type === '' || isAcceptedAttachment('', item.type));
}

/** A drag that brings files, or the addresses of local files (what a file manager offers). */
export function carriesLocalFiles(data: Pick<DataTransfer, 'types' | 'getData'>): boolean {
  if (data.types.includes('Files')) return true;
  if (!data.types.includes('text/uri-list')) return false;
  return data
    .getData('text/uri-list')
    .split(/\r?\n/)
    .some((line) => /^file:/i.test(line.trim()));
}
