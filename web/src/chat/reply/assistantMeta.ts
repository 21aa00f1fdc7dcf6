// The metadata comment that may end a stored assistant reply ("<!-- quorvel-meta: {…} -->"),
// its reader with the reading rules of each field, its writer, and the cleanup of citation
// markers and trailing source lists that goes with them.
import { splitCode } from '@/kit/markdown/prepareMarkdown';
import { readReplyTrust, type ReplyTrust } from './replyTrust';

export interface SourceCatalogEntry {
  title: string;
  url: string;
  index?: number;
}

export interface GuardBlockMeta {
  phase: 'prompt' | 'stream';
  riskLevel: unknown;
  categories?: string[];
  backdown: unknown[];
  blockedUserText?: string;
  suggestRewriteUsed?: true;
}

export interface ImageEditResultMeta {
  sourceFileId: string;
  derivedFileId: string;
  derivedFileName: string;
  recipeVersion: number;
  stepsCompleted: number;
  stepsFailed: number;
}

export interface AgentTeamWorkerMeta {
  id: string;
  role: string;
  ok: boolean;
  brief: string;
  summary?: string;
  error?: string;
}

export interface AgentTeamDetailMeta {
  runtime: 'local' | 'hosted';
  synthesisBrief: string;
  workers: AgentTeamWorkerMeta[];
}

export type TruncationReason = 'length' | 'timeout' | 'repetition';

/** A message the app wrote itself, not a model: a turn's failure, a scheduled task's result.
 * Only these are drawn as the app's error or result card; a model's look-alike stays text. */
export type AppMessageKind = 'turn_failure' | 'scheduled_result';

export interface AssistantMeta {
  sourceCatalog?: SourceCatalogEntry[];
  sourcesProvidedCount?: number;
  followUpQuestions?: string[];
  guardBlock?: GuardBlockMeta;
  outputTruncated?: true;
  truncationReason?: TruncationReason;
  continuedFromChatId?: string;
  continuedFromTitle?: string;
  imageEditResult?: ImageEditResultMeta;
  agentTeamDetail?: AgentTeamDetailMeta;
  /** A confidential reply that carried no signed transcript (one JSON object). */
  notVerifiedByEngine?: true;
  /** The user stopped the reply while it was being written: what it holds is what came. */
  stoppedByUser?: true;
  /** The text opened before a confidential reply failed its checks: shown only under the
   *  mark that it is incomplete and did not verify, never as the reply. */
  unverifiedText?: string;
  /** What was verified for the reply (engine, evidence, time, transcript), or the local route. */
  replyTrust?: ReplyTrust;
  appMessage?: AppMessageKind;
}

/** A patch may still carry the older `sources` name of the catalog. */
export type AssistantMetaPatch = Partial<AssistantMeta> & { sources?: SourceCatalogEntry[] };

const META_COMMENT = /<!--\s*quorvel-meta:\s*(\{[\s\S]*?\})\s*-->\s*$/;

type Loose = Record<string, unknown>;
const isRecord = (value: unknown): value is Loose =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string';

function readCatalog(value: unknown): SourceCatalogEntry[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const entries: SourceCatalogEntry[] = [];
  for (const item of value) {
    if (!isRecord(item) || !isText(item.url) || !isText(item.title)) continue;
    const entry: SourceCatalogEntry = { title: item.title, url: item.url };
    if (typeof item.index === 'number') entry.index = item.index;
    entries.push(entry);
  }
  return entries.sort((a, b) => (a.index ?? 9999) - (b.index ?? 9999));
}

function readGuardBlock(value: unknown): GuardBlockMeta | undefined {
  if (!isRecord(value) || (value.phase !== 'prompt' && value.phase !== 'stream')) return undefined;
  const guard: GuardBlockMeta = {
    phase: value.phase,
    riskLevel: value.riskLevel ?? null,
    backdown: Array.isArray(value.backdown) ? value.backdown : [],
  };
  if (Array.isArray(value.categories)) guard.categories = value.categories.filter(isText);
  if (isText(value.blockedUserText)) guard.blockedUserText = value.blockedUserText;
  if (value.suggestRewriteUsed === true) guard.suggestRewriteUsed = true;
  return guard;
}

function readImageEdit(value: unknown): ImageEditResultMeta | undefined {
  if (!isRecord(value)) return undefined;
  const { sourceFileId, derivedFileId, derivedFileName } = value;
  if (!isText(sourceFileId) || !isText(derivedFileId) || !isText(derivedFileName)) return undefined;
  const num = (v: unknown, fallback: number) => (typeof v === 'number' ? v : fallback);
  return {
    sourceFileId,
    derivedFileId,
    derivedFileName,
    recipeVersion: num(value.recipeVersion, 1),
    stepsCompleted: num(value.stepsCompleted, 0),
    stepsFailed: num(value.stepsFailed, 0),
  };
}

function readAgentTeam(value: unknown): AgentTeamDetailMeta | undefined {
  if (!isRecord(value) || (value.runtime !== 'local' && value.runtime !== 'hosted'))
    return undefined;
  const workers: AgentTeamWorkerMeta[] = [];
  if (Array.isArray(value.workers)) {
    for (const w of value.workers) {
      if (
        !isRecord(w) ||
        !isText(w.id) ||
        !isText(w.role) ||
        typeof w.ok !== 'boolean' ||
        !isText(w.brief)
      ) {
        continue;
      }
      const worker: AgentTeamWorkerMeta = { id: w.id, role: w.role, ok: w.ok, brief: w.brief };
      if (isText(w.summary)) worker.summary = w.summary;
      if (isText(w.error)) worker.error = w.error;
      workers.push(worker);
    }
  }
  if (workers.length === 0) return undefined;
  return {
    runtime: value.runtime,
    synthesisBrief: isText(value.synthesisBrief) ? value.synthesisBrief : '',
    workers,
  };
}

function nonEmptyTrimmed(value: unknown): string | undefined {
  if (!isText(value)) return undefined;
  const trimmed = value.trim();
  return trimmed === '' ? undefined : trimmed;
}

function readMetaObject(raw: Loose): AssistantMeta {
  const meta: AssistantMeta = {};
  const catalog = readCatalog(raw.sourceCatalog) ?? readCatalog(raw.sources);
  if (catalog) {
    meta.sourceCatalog = catalog;
    const count = raw.sourcesProvidedCount;
    meta.sourcesProvidedCount =
      raw.sourceCatalog === undefined && raw.sources !== undefined
        ? catalog.length
        : typeof count === 'number' && count > 0
          ? count
          : catalog.length;
  }
  if (Array.isArray(raw.followUpQuestions)) {
    meta.followUpQuestions = raw.followUpQuestions
      .filter(isText)
      .map((q) => q.trim())
      .filter((q) => q !== '')
      .slice(0, 6);
  }
  const guard = readGuardBlock(raw.guardBlock);
  if (guard) meta.guardBlock = guard;
  if (raw.outputTruncated === true) meta.outputTruncated = true;
  if (
    raw.truncationReason === 'length' ||
    raw.truncationReason === 'timeout' ||
    raw.truncationReason === 'repetition'
  ) {
    meta.truncationReason = raw.truncationReason;
  }
  const chatId = nonEmptyTrimmed(raw.continuedFromChatId);
  if (chatId) meta.continuedFromChatId = chatId;
  const title = nonEmptyTrimmed(raw.continuedFromTitle);
  if (title) meta.continuedFromTitle = title;
  const imageEdit = readImageEdit(raw.imageEditResult);
  if (imageEdit) meta.imageEditResult = imageEdit;
  const team = readAgentTeam(raw.agentTeamDetail);
  if (team) meta.agentTeamDetail = team;
  if (raw.notVerifiedByEngine === true) meta.notVerifiedByEngine = true;
  if (raw.stoppedByUser === true) meta.stoppedByUser = true;
  if (isText(raw.unverifiedText) && raw.unverifiedText.trim() !== '')
    meta.unverifiedText = raw.unverifiedText;
  const trust = readReplyTrust(raw.replyTrust);
  if (trust) meta.replyTrust = trust;
  if (raw.appMessage === 'turn_failure' || raw.appMessage === 'scheduled_result')
    meta.appMessage = raw.appMessage;
  return meta;
}

/** The reply's text before its metadata comment, and the comment's fields (null without a
 * comment, or with one that is not a JSON object). */
function splitMetaComment(content: string): { body: string; raw: Loose | null } {
  const comment = META_COMMENT.exec(content);
  if (!comment) return { body: content, raw: null };
  const body = content.slice(0, comment.index).trimEnd();
  try {
    const parsed: unknown = JSON.parse(comment[1]!);
    return { body, raw: isRecord(parsed) ? parsed : null };
  } catch {
    return { body, raw: null };
  }
}

/** The comment that ends a stored reply with its metadata. */
const metaComment = (fields: object) => `<!-- quorvel-meta: ${JSON.stringify(fields)} -->\n`;

/** The text before the metadata comment, as it was written (source lists kept). */
export function withoutMetaComment(content: string): string {
  return splitMetaComment(content).body;
}

export function readAssistantMeta(content: string): { body: string; meta: AssistantMeta } {
  const { body, raw } = splitMetaComment(content);
  return { body: stripTrailingSourceLists(body), meta: raw ? readMetaObject(raw) : {} };
}

// ---- Source lists and citation markers ------------------------------------------------

const SOURCE_LINE = /^[ \t]*\[\d{1,3}\][ \t]+\S.*?[ \t]+[—–-][ \t]+https?:\/\/\S+[ \t]*$/;
const SOURCE_ENTRY = /\[\d{1,3}\][ \t]+\S[^\n]*?[ \t]+[—–-][ \t]+https?:\/\//;

function endsWithSourceLines(text: string): boolean {
  const lines = text.trimEnd().split('\n');
  return lines.length > 0 && SOURCE_LINE.test(lines[lines.length - 1]!);
}

function looksLikeSourceList(rest: string): boolean {
  const lines = rest.split('\n').slice(1);
  const firstContent = lines.find((line) => line.trim() !== '');
  return (
    (firstContent !== undefined && SOURCE_LINE.test(firstContent)) ||
    endsWithSourceLines(rest) ||
    SOURCE_ENTRY.test(rest)
  );
}

const WEB_SOURCES_LINE = /\n(### Web sources)\n/g;
const SOURCES_HEADING =
  /\n{1,2}(#{1,3}[ \t]*(?:Web sources|Sources|References)[ \t]*\n|\*\*Sources\*\*[ \t]*\n)/gi;
const LABEL_LINE =
  /(?:^|\n)((?:#{1,3}[ \t]*)?(?:\*\*)?(?:Web sources|Sources|References)(?:\*\*)?[ \t]*:?(?:\*\*)?[ \t]*)(?=\n|$|\[)/gi;

function cutPosition(text: string): number {
  const positions: number[] = [];
  for (const m of text.matchAll(WEB_SOURCES_LINE)) positions.push(m.index + 1);
  for (const m of text.matchAll(SOURCES_HEADING))
    positions.push(m.index + m[0].length - m[1]!.length);
  for (const m of text.matchAll(LABEL_LINE)) {
    const at = m.index + m[0].length - m[1]!.length;
    if (looksLikeSourceList(text.slice(at)) || at >= text.length * 0.35) positions.push(at);
  }
  const valid = positions.filter((p) => p < text.length);
  return valid.length === 0 ? -1 : Math.min(...valid);
}

export function stripTrailingSourceLists(input: string): string {
  let text = input.trimEnd();
  for (let round = 0; round < 4; round += 1) {
    const at = cutPosition(text);
    if (at < 0) break;
    text = text
      .slice(0, at)
      .trimEnd()
      .replace(/\n{2,}(?:\*\*\s*)?$/, '');
  }
  // Source lines left at the very end, read backwards (a streamed reply is read every frame).
  let end = text.length;
  while (end >= 0) {
    const start = text.lastIndexOf('\n', end - 1) + 1;
    if (!SOURCE_LINE.test(text.slice(start, end))) break;
    end = start - 1;
  }
  if (end < text.length) text = end < 0 ? '' : text.slice(0, end).trimEnd();
  return text;
}

const BRACKETED_UUID = /\[[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\](?!\()/gi;
const CITATION = /\[\s*\d{1,3}(?:\s*[,;&]\s*\d{1,3})*\s*\](?!\()/g;

/** Drops stale citation markers and tidies the blanks of the prose; fenced code blocks and
 * inline code keep every character (indentation, `a[1]`). */
export function cleanCitationMarkers(
  text: string,
  catalog: SourceCatalogEntry[] | undefined,
): string {
  return splitCode(text)
    .map((piece) => (piece.code ? piece.text : cleanProse(piece.text, catalog)))
    .join('')
    .trimEnd();
}

function cleanProse(text: string, catalog: SourceCatalogEntry[] | undefined): string {
  let out = text.replace(BRACKETED_UUID, '');
  const indexes = new Set(
    (catalog ?? []).map((entry) => entry.index).filter((i) => i !== undefined),
  );
  out = out.replace(CITATION, (marker) => {
    if (!catalog || catalog.length === 0) return '';
    const numbers = (marker.match(/\d{1,3}/g) ?? [])
      .map(Number)
      .filter((n) => Number.isInteger(n) && n >= 1);
    if (numbers.length === 0) return marker;
    const known = numbers.filter((n) => indexes.has(n));
    if (known.length === numbers.length) return marker;
    if (known.length === 0) return '';
    return `[${known.join(', ')}]`;
  });
  return out
    .replace(/[ \t]+\n/g, '\n')
    .replace(/[ \t]{2,}/g, ' ')
    .replace(/ +([.,;:!?。，；：！？])/g, '$1')
    .replace(/\n{3,}/g, '\n\n');
}

// ---- Writing ------------------------------------------------------------------------

export function withAssistantMeta(content: string, patch: AssistantMetaPatch): string {
  const { body, meta: stored } = readAssistantMeta(content);
  const catalog =
    patch.sourceCatalog && patch.sourceCatalog.length > 0
      ? patch.sourceCatalog
      : patch.sources && patch.sources.length > 0
        ? patch.sources
        : stored.sourceCatalog;
  const out: AssistantMeta = {};
  if (catalog && catalog.length > 0) {
    out.sourceCatalog = catalog;
    out.sourcesProvidedCount =
      patch.sourcesProvidedCount ?? stored.sourcesProvidedCount ?? catalog.length;
  }
  const followUps =
    patch.followUpQuestions && patch.followUpQuestions.length > 0
      ? patch.followUpQuestions
      : stored.followUpQuestions;
  if (followUps && followUps.length > 0) out.followUpQuestions = followUps;
  const guard = patch.guardBlock ?? stored.guardBlock;
  if (guard) out.guardBlock = guard;
  if (patch.outputTruncated === true || stored.outputTruncated === true) out.outputTruncated = true;
  const reason = patch.truncationReason ?? stored.truncationReason;
  if (reason) out.truncationReason = reason;
  const chatId = nonEmptyTrimmed(patch.continuedFromChatId) ?? stored.continuedFromChatId;
  if (chatId) out.continuedFromChatId = chatId;
  const title = nonEmptyTrimmed(patch.continuedFromTitle) ?? stored.continuedFromTitle;
  if (title) out.continuedFromTitle = title;
  const imageEdit = patch.imageEditResult ?? stored.imageEditResult;
  if (imageEdit) out.imageEditResult = imageEdit;
  const team = patch.agentTeamDetail ?? stored.agentTeamDetail;
  if (team) out.agentTeamDetail = team;
  if (patch.notVerifiedByEngine === true || stored.notVerifiedByEngine === true)
    out.notVerifiedByEngine = true;
  if (patch.stoppedByUser === true || stored.stoppedByUser === true) out.stoppedByUser = true;
  const unverified = nonEmptyTrimmed(patch.unverifiedText)
    ? patch.unverifiedText
    : stored.unverifiedText;
  if (unverified) out.unverifiedText = unverified;
  const replyTrust = patch.replyTrust ?? stored.replyTrust;
  if (replyTrust) out.replyTrust = replyTrust;
  const appMessage = patch.appMessage ?? stored.appMessage;
  if (appMessage) out.appMessage = appMessage;

  const cleaned = cleanCitationMarkers(body.trimEnd(), out.sourceCatalog);
  const triggers =
    out.sourceCatalog ||
    out.followUpQuestions ||
    out.guardBlock ||
    out.outputTruncated ||
    out.continuedFromChatId ||
    out.imageEditResult ||
    out.agentTeamDetail ||
    out.notVerifiedByEngine ||
    out.stoppedByUser ||
    out.unverifiedText ||
    out.replyTrust ||
    out.appMessage;
  if (!triggers) return cleaned;
  return `${cleaned}\n\n${metaComment(out)}`;
}

/** The reply with its trust record set; the body and every other stored field stay as they are
 * (fields this version does not know included). */
export function withReplyTrust(content: string, replyTrust: ReplyTrust): string {
  const { body, raw } = splitMetaComment(content);
  return `${body.trimEnd()}\n\n${metaComment({ ...raw, replyTrust })}`;
}

/** The message marked as one the app wrote itself; its text stays exactly as it is. */
export function withAppMessageMark(content: string, appMessage: AppMessageKind): string {
  const { body, raw } = splitMetaComment(content);
  return `${body.trimEnd()}\n\n${metaComment({ ...raw, appMessage })}`;
}

export interface SearchHitLike {
  url?: string;
  title?: string;
  refIndex?: number;
}

export function withSourceCatalog(content: string, hits: SearchHitLike[]): string {
  if (hits.length === 0) return content;
  const ordered = hits
    .filter((hit) => (hit.url ?? '').trim() !== '')
    .sort((a, b) => (a.refIndex ?? 9999) - (b.refIndex ?? 9999));
  const catalog: SourceCatalogEntry[] = [];
  const seen = new Set<string>();
  for (const hit of ordered) {
    const url = hit.url!.trim();
    if (seen.has(url)) continue;
    seen.add(url);
    const title = (hit.title ?? '').trim();
    catalog.push({
      title: title === '' ? url : title,
      url,
      index: hit.refIndex ?? catalog.length + 1,
    });
  }
  if (catalog.length === 0) return content;
  return withAssistantMeta(content, {
    sourceCatalog: catalog,
    sourcesProvidedCount: catalog.length,
  });
}
