// What a sent user message carries besides its text, read from its stored meta comment: the
// links fetched for it and its attachments. The comment is stored text, so every field is
// checked; anything malformed is left out.
import {
  readUserMeta,
  type UserMetaAttachment,
  type UserMetaUrlFetch,
} from '../turn/modelMessages';

const STATUSES = new Set(['ok', 'failed', 'fetching', 'pending']);

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

function attachmentOf(raw: unknown): UserMetaAttachment | null {
  if (!raw || typeof raw !== 'object') return null;
  const record = raw as Record<string, unknown>;
  const fileId = text(record.fileId);
  const fileName = text(record.fileName);
  if (!fileId || !fileName) return null;
  const out: UserMetaAttachment = { fileId, fileName };
  const modality = text(record.modality);
  if (modality) out.modality = modality;
  const textQuality = text(record.textQuality);
  if (textQuality) out.textQuality = textQuality;
  return out;
}

function urlFetchOf(raw: unknown): UserMetaUrlFetch | null {
  if (!raw || typeof raw !== 'object') return null;
  const record = raw as Record<string, unknown>;
  const url = text(record.url);
  if (!url || typeof record.status !== 'string' || !STATUSES.has(record.status)) return null;
  const out: UserMetaUrlFetch = { url, status: record.status as UserMetaUrlFetch['status'] };
  const displayUrl = text(record.displayUrl);
  if (displayUrl) out.displayUrl = displayUrl;
  const error = text(record.error);
  if (error) out.error = error;
  if (typeof record.charCount === 'number' && Number.isFinite(record.charCount))
    out.charCount = record.charCount;
  return out;
}

function listOf<T>(value: unknown, read: (raw: unknown) => T | null): T[] {
  if (!Array.isArray(value)) return [];
  return value.map(read).filter((entry): entry is T => entry !== null);
}

export function userMessageExtras(content: string): {
  attachments: UserMetaAttachment[];
  urlFetches: UserMetaUrlFetch[];
} {
  const meta = readUserMeta(content) as Record<string, unknown>;
  return {
    attachments: listOf(meta.attachments, attachmentOf),
    urlFetches: listOf(meta.urlFetches, urlFetchOf),
  };
}
