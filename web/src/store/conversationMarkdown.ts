// The chat transcript file "conversation.md" as the page reads and writes it: a YAML front
// matter, a fixed header, then one heading and one tilde fence per message. The host's store
// reads and writes the same format.
import { parse as parseYaml, stringify as stringifyYaml } from 'yaml';
import { normalizeCategoryPath } from './categoryPath';
import { readSearchExperience } from './chatRecords';
import type { ChatMessage, SearchExperience } from './chatStore';

export interface ConversationFrontmatter {
  chatId: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  searchExperience?: SearchExperience;
  searchEnabled?: false;
  categoryPath?: string[];
  categoryPathManual?: true;
  categoryAutoAtUserTurns?: number;
  scheduleHub?: true;
}

export interface Conversation {
  frontmatter: ConversationFrontmatter;
  messages: ChatMessage[];
}

export class TranscriptError extends Error {}

// Unicode white space (the White_Space property), which both readers remove at a body's ends;
// a leading U+FEFF is text, not white space (the language's own trim would take it).
const EDGE_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;
const LEADING_WHITE_SPACE = /^\p{White_Space}+/u;
// The transcript's front matter is written without YAML anchors and aliases; a long run of them
// costs the YAML reader time that grows with the square of its length, so a front matter with
// more than a handful is refused before it is read.
const YAML_NODE_PROPERTY = /(?:^|[\s[{,])[&*][^\s,[\]{}]/g;
const QUOTED_YAML = /"(?:[^"\\]|\\.)*"|'(?:[^']|'')*'/g;
export const MAX_FRONTMATTER_ANCHORS = 32;
// A lone UTF-16 surrogate has no UTF-8 form: written, it would come back as U+FFFD.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

function trimWhiteSpace(text: string): string {
  return text.replace(EDGE_WHITE_SPACE, '');
}

const HEADER = '# Quorvel conversation\n\n';
const EXPLANATION =
  'Each message uses `## role · message-id · ISO-8601`, then a tilde fence with the raw text.\n\n';
const HEADING = /^## (user|assistant|system) · ([0-9a-fA-F-]{36}) · (.+)$/;
const ISO_TIME =
  /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:\d{2})$/;

export function formatIsoTimestampMs(ms: number): string {
  return new Date(ms).toISOString();
}

export function parseIsoTimestampMs(text: string): number {
  const match = ISO_TIME.exec(text.trim());
  const ms = match ? Date.parse(text.trim()) : NaN;
  if (!match || Number.isNaN(ms)) throw new TranscriptError(`invalid ISO timestamp: ${text}`);
  return ms;
}

function pick(raw: Record<string, unknown>, camel: string, snake: string): unknown {
  return camel in raw ? raw[camel] : raw[snake];
}

function asText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Date) return value.toISOString();
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return '';
}

export function readFrontmatter(yamlText: string): ConversationFrontmatter {
  const properties = yamlText.replace(QUOTED_YAML, '""').match(YAML_NODE_PROPERTY)?.length ?? 0;
  if (properties > MAX_FRONTMATTER_ANCHORS) {
    throw new TranscriptError('front matter holds too many YAML anchors or aliases');
  }
  let parsed: unknown;
  try {
    parsed = parseYaml(yamlText, { schema: 'core' });
  } catch (error) {
    throw new TranscriptError(error instanceof Error ? error.message : String(error));
  }
  const raw = (typeof parsed === 'object' && parsed !== null ? parsed : {}) as Record<
    string,
    unknown
  >;
  const out: ConversationFrontmatter = {
    chatId: asText(pick(raw, 'chatId', 'chat_id')),
    title: asText(raw.title),
    createdAt: asText(pick(raw, 'createdAt', 'created_at')),
    updatedAt: asText(pick(raw, 'updatedAt', 'updated_at')),
  };
  const experience = readSearchExperience(pick(raw, 'searchExperience', 'search_experience'));
  if (experience) out.searchExperience = experience;
  if (pick(raw, 'searchEnabled', 'search_enabled') === false) out.searchEnabled = false;
  const path = pick(raw, 'categoryPath', 'category_path');
  if (Array.isArray(path)) {
    const normal = normalizeCategoryPath(path.filter((s): s is string => typeof s === 'string'));
    if (normal.length > 0) out.categoryPath = normal;
  }
  if (pick(raw, 'categoryPathManual', 'category_path_manual') === true)
    out.categoryPathManual = true;
  const turns = pick(raw, 'categoryAutoAtUserTurns', 'category_auto_at_user_turns');
  if (typeof turns === 'number' && Number.isFinite(turns) && turns > 0) {
    out.categoryAutoAtUserTurns = Math.floor(turns);
  }
  if (pick(raw, 'scheduleHub', 'schedule_hub') === true) out.scheduleHub = true;
  return out;
}

/** Reads a transcript; fails with the reader's text. Messages come sorted by time (stable). */
export function parseConversationMarkdown(input: string): Conversation {
  let text = input;
  while (text.startsWith('\uFEFF')) text = text.slice(1);
  let open: number;
  if (text.startsWith('---\n')) open = 4;
  else if (text.startsWith('---\r\n')) open = 5;
  else throw new TranscriptError('missing YAML frontmatter');
  const rest = text.slice(open);
  const close = /(^|\n)---\r?\n/.exec(rest);
  if (!close) throw new TranscriptError('missing closing frontmatter ---');
  const yamlText = rest.slice(0, close.index + close[1]!.length);
  const body = rest.slice(close.index + close[0].length);
  const frontmatter = readFrontmatter(yamlText);

  const lines = body.split('\n');
  const messages: ChatMessage[] = [];
  for (let i = 0; i < lines.length; i += 1) {
    const heading = HEADING.exec(lines[i]!.replace(/\r$/, ''));
    if (!heading) continue;
    let j = i + 1;
    while (j < lines.length && lines[j]!.replace(/\r$/, '') === '') j += 1;
    const fence = j < lines.length ? lines[j]!.replace(/\r$/, '') : '';
    if (!/^~{3,}$/.test(fence)) throw new TranscriptError('invalid message fence');
    let end = j + 1;
    // The closing fence is a line of exactly the opening fence, ended by a line feed.
    while (end < lines.length - 1 && lines[end] !== fence && lines[end] !== `${fence}\r`) end += 1;
    if (end >= lines.length - 1) throw new TranscriptError('unclosed message fence');
    const content = trimWhiteSpace(lines.slice(j + 1, end).join('\n'));
    messages.push({
      id: heading[2]!,
      role: heading[1]!,
      content,
      timestamp: parseIsoTimestampMs(heading[3]!),
    });
    i = end;
  }
  messages.sort((a, b) => a.timestamp - b.timestamp);
  return { frontmatter, messages };
}

/** The shortest run of 3 to 40 tildes that no line of the content is, and the content does not begin with. */
export function chooseMessageFence(content: string): string {
  const lines = new Set(content.split('\n').map((line) => line.replace(/\r$/, '')));
  const lead = /^~*/.exec(content.replace(LEADING_WHITE_SPACE, ''))![0].length;
  for (let n = Math.max(3, lead + 1); n <= 40; n += 1) {
    const fence = '~'.repeat(n);
    if (!lines.has(fence)) return fence;
  }
  return '~'.repeat(40);
}

function frontmatterRecord(fm: ConversationFrontmatter): Record<string, unknown> {
  const out: Record<string, unknown> = {
    chatId: fm.chatId,
    title: fm.title,
    createdAt: fm.createdAt,
    updatedAt: fm.updatedAt,
  };
  if (fm.searchExperience) out.searchExperience = fm.searchExperience;
  if (fm.searchEnabled === false) out.searchEnabled = false;
  const path = normalizeCategoryPath(fm.categoryPath);
  if (path.length > 0) out.categoryPath = path;
  if (fm.categoryPathManual === true) out.categoryPathManual = true;
  if (typeof fm.categoryAutoAtUserTurns === 'number' && fm.categoryAutoAtUserTurns > 0) {
    out.categoryAutoAtUserTurns = fm.categoryAutoAtUserTurns;
  }
  if (fm.scheduleHub === true) out.scheduleHub = true;
  return out;
}

/** Writes a transcript; a message whose text has a lone surrogate is refused, not altered. */
export function renderConversationMarkdown(conversation: Conversation): string {
  for (const m of conversation.messages) {
    if (LONE_SURROGATE.test(m.content)) {
      throw new TranscriptError(`message ${m.id} holds text that is not valid Unicode`);
    }
  }
  const yamlText = stringifyYaml(frontmatterRecord(conversation.frontmatter), {
    lineWidth: 120,
    schema: 'core',
  });
  let out = `---\n${yamlText}${yamlText.endsWith('\n') ? '' : '\n'}---\n\n${HEADER}${EXPLANATION}`;
  const ordered = [...conversation.messages].sort((a, b) => a.timestamp - b.timestamp);
  for (const m of ordered) {
    const fence = chooseMessageFence(m.content);
    out += `## ${m.role} · ${m.id} · ${formatIsoTimestampMs(m.timestamp)}\n\n${fence}\n${m.content}\n${fence}\n\n`;
  }
  return out;
}
