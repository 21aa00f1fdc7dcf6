// What was verified for one reply, kept in the reply's metadata so that it survives a reload. On
// the confidential route: the engine, the kind of evidence its trust rests on (a hardware
// attestation, or the development stand-in's test quote), when that trust was verified, and how
// the reply itself checked out (a complete transcript signed by the engine, one JSON block
// without a transcript, a reply that failed its checks, a reply whose connection dropped before
// it finished, or nothing sent because the engine's trust could not be confirmed). On the local
// route only that a local model answered: nothing
// is attested there. Replies stored before the record existed are read from their older marks.
import type { TranslationKey } from '@/locales/en';
import type { EngineVerification, EvidenceKind } from '../engineVerification';

export {
  engineVerificationOf,
  type EngineVerification,
  type EvidenceKind,
} from '../engineVerification';

export type ReplyTranscript = 'complete' | 'unsigned' | 'failed' | 'interrupted' | 'not_sent';

export type ReplyTrust =
  | { route: 'local' }
  | {
      route: 'confidential';
      engineId: string;
      evidence?: EvidenceKind;
      verifiedAt?: number;
      transcript: ReplyTranscript;
    };

const TRANSCRIPTS: readonly ReplyTranscript[] = [
  'complete',
  'unsigned',
  'failed',
  'interrupted',
  'not_sent',
];

type Loose = Record<string, unknown>;

/** The stored record, or undefined when it is missing or not one this version understands. */
export function readReplyTrust(value: unknown): ReplyTrust | undefined {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return undefined;
  const raw = value as Loose;
  if (raw.route === 'local') return { route: 'local' };
  if (raw.route !== 'confidential') return undefined;
  if (typeof raw.engineId !== 'string' || raw.engineId.trim() === '') return undefined;
  if (!TRANSCRIPTS.includes(raw.transcript as ReplyTranscript)) return undefined;
  const record: ReplyTrust = {
    route: 'confidential',
    engineId: raw.engineId,
    transcript: raw.transcript as ReplyTranscript,
  };
  // Evidence and its time are kept only together: half of it would claim a check by itself.
  if (
    (raw.evidence === 'hardware' || raw.evidence === 'development') &&
    typeof raw.verifiedAt === 'number' &&
    Number.isFinite(raw.verifiedAt) &&
    raw.verifiedAt > 0
  ) {
    record.evidence = raw.evidence;
    record.verifiedAt = raw.verifiedAt;
  }
  return record;
}

/** The record of a confidential reply from what the turn knew of its engine. */
export function confidentialReplyTrust(
  engineId: string,
  verification: EngineVerification | null,
  transcript: ReplyTranscript,
): ReplyTrust {
  // Evidence of another engine says nothing about this one.
  if (!verification || verification.engineId !== engineId)
    return { route: 'confidential', engineId, transcript };
  return {
    route: 'confidential',
    engineId,
    evidence: verification.evidence,
    verifiedAt: verification.verifiedAt,
    transcript,
  };
}

/** What a reply's menu says, as catalogue keys with their values, in order. */
export type ReplyTrustLine = { key: TranslationKey; params?: Record<string, string> };

export interface ReplyTrustMarks {
  replyTrust?: ReplyTrust;
  notVerifiedByEngine?: true;
  unverifiedText?: string;
}

const TRANSCRIPT_KEYS = {
  complete: 'chat.replyTrust.transcriptComplete',
  unsigned: 'chat.replyTrust.transcriptUnsigned',
  failed: 'chat.replyTrust.transcriptFailed',
  interrupted: 'chat.replyTrust.transcriptInterrupted',
  not_sent: 'chat.replyTrust.notSent',
} as const satisfies Record<ReplyTranscript, TranslationKey>;

/** How the reply's transcript checked out, as far as its record and marks say. */
export function replyTranscriptOf(marks: ReplyTrustMarks): ReplyTranscript | null {
  const record = marks.replyTrust;
  if (record?.route === 'local') return null;
  if (record) {
    // A stored single-JSON mark wins over a record that says otherwise.
    return marks.notVerifiedByEngine && record.transcript === 'complete'
      ? 'unsigned'
      : record.transcript;
  }
  if (marks.unverifiedText) return 'failed';
  if (marks.notVerifiedByEngine) return 'unsigned';
  return null;
}

export function replyTrustLines(
  marks: ReplyTrustMarks,
  formatTime: (ms: number) => string,
): ReplyTrustLine[] {
  const record = marks.replyTrust;
  const transcript = replyTranscriptOf(marks);
  if (!record) {
    // Older replies: only the marks they were stored with, never more.
    return [{ key: transcript ? TRANSCRIPT_KEYS[transcript] : 'chat.replyTrust.none' }];
  }
  if (record.route === 'local') return [{ key: 'chat.replyTrust.local' }];
  const lines: ReplyTrustLine[] = [
    { key: 'chat.replyTrust.engine', params: { engineId: record.engineId } },
  ];
  if (record.evidence && record.verifiedAt !== undefined) {
    lines.push({
      key:
        record.evidence === 'development'
          ? 'chat.replyTrust.evidenceDevelopment'
          : 'chat.replyTrust.evidenceHardware',
    });
    lines.push({
      key: 'chat.replyTrust.verifiedAt',
      params: { time: formatTime(record.verifiedAt) },
    });
  } else if (record.transcript !== 'not_sent') {
    lines.push({ key: 'chat.replyTrust.evidenceUnknown' });
  }
  lines.push({ key: TRANSCRIPT_KEYS[transcript ?? record.transcript] });
  return lines;
}
