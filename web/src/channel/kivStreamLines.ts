// The line kinds of a confidential reply stream (one JSON object per line) and the decision
// whether a reply is such a stream or one JSON object.

export interface TranscriptHeader {
  kiv_transcript: string;
  sig: string;
  request_nonce: string;
  engine_id: string;
  epoch_id: string;
  content_alg: string;
}

export interface CipherFrame {
  kind: 'frame';
  seq: number;
  ciphertext: string;
  final: boolean;
  chain?: string;
}

export type KivStreamLine =
  | { kind: 'trailer'; usage_report?: string }
  | { kind: 'status'; phase: string; detail?: string; mode?: string }
  | { kind: 'server_share'; server_share: string }
  | CipherFrame;

function parseObject(line: string): Record<string, unknown> | null {
  const trimmed = line.trim();
  if (trimmed === '') return null;
  try {
    const value: unknown = JSON.parse(trimmed);
    return value !== null && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

const isText = (value: unknown): value is string => typeof value === 'string';

function headerOf(record: Record<string, unknown>): TranscriptHeader | null {
  const { kiv_transcript, sig, request_nonce, engine_id, epoch_id, content_alg } = record;
  if (
    !isText(kiv_transcript) ||
    !isText(sig) ||
    !isText(request_nonce) ||
    !isText(engine_id) ||
    !isText(epoch_id) ||
    !isText(content_alg)
  ) {
    return null;
  }
  return { kiv_transcript, sig, request_nonce, engine_id, epoch_id, content_alg };
}

function streamLineOf(record: Record<string, unknown>): KivStreamLine | null {
  if (record.kiv_stream !== '1.0') return null;
  if (record.type === 'trailer') {
    return isText(record.usage_report)
      ? { kind: 'trailer', usage_report: record.usage_report }
      : { kind: 'trailer' };
  }
  if (record.type === 'status' && isText(record.phase)) {
    const status: KivStreamLine = { kind: 'status', phase: record.phase };
    if (isText(record.detail)) status.detail = record.detail;
    if (isText(record.mode)) status.mode = record.mode;
    return status;
  }
  if (isText(record.server_share))
    return { kind: 'server_share', server_share: record.server_share };
  if (typeof record.seq === 'number' && isText(record.ciphertext)) {
    const frame: CipherFrame = {
      kind: 'frame',
      seq: record.seq,
      ciphertext: record.ciphertext,
      final: record.final === true,
    };
    if (isText(record.chain)) frame.chain = record.chain;
    return frame;
  }
  return null;
}

/** A transcript header line, or null. Tested before every other kind. */
export function parseTranscriptHeaderLine(line: string): TranscriptHeader | null {
  const record = parseObject(line);
  return record ? headerOf(record) : null;
}

/** One of the four stream kinds, or null for anything else (blank, not JSON, no kind). */
export function parseKivStreamLine(line: string): KivStreamLine | null {
  const record = parseObject(line);
  return record ? streamLineOf(record) : null;
}

/** Reads a line once: a header, a stream line, or nothing. */
export function classifyKivLine(
  line: string,
): { header: TranscriptHeader } | { line: KivStreamLine } | null {
  const record = parseObject(line);
  if (!record) return null;
  const header = headerOf(record);
  if (header) return { header };
  const streamLine = streamLineOf(record);
  return streamLine ? { line: streamLine } : null;
}

function firstNonEmptyLine(text: string): string {
  for (const line of text.split(/\r?\n/)) {
    if (line.trim() !== '') return line;
  }
  return '';
}

/** True when the reply is a newline-delimited stream, false for one JSON object. */
export function isKivNdjsonResponse(
  contentType: string | null | undefined,
  firstChunk: string,
): boolean {
  const type = contentType ?? '';
  if (type.includes('application/kiv+json-stream')) return true;
  const chunk = firstChunk.trim();
  if (chunk.includes('"kiv_stream"')) return true;
  if (chunk.startsWith('{')) {
    const first = parseObject(firstNonEmptyLine(chunk));
    if (first && ('chunks' in first || 'server_share' in first)) return false;
  }
  const lower = type.toLowerCase();
  if (
    lower.includes('application/json') &&
    !lower.includes('stream') &&
    !lower.includes('ndjson')
  ) {
    return false;
  }
  return type === '' || type.includes('ndjson') || type.includes('kiv+json');
}

const FINISH_PREFIX = /^(empty_completion|finish_reason|done_reason)[=:]([\s\S]*)$/i;
const FINISH_WORDS = new Set(['length', 'stop', 'content_filter', 'tool_calls']);

/** The finish reason a status detail reports, if any. */
export function finishReasonFromDetail(detail: string | undefined): string | undefined {
  if (detail === undefined) return undefined;
  const trimmed = detail.trim();
  const prefixed = FINISH_PREFIX.exec(trimmed);
  if (prefixed) {
    const rest = prefixed[2]!.trim();
    return rest === '' ? undefined : rest;
  }
  const lower = trimmed.toLowerCase();
  return FINISH_WORDS.has(lower) ? lower : undefined;
}
