// When a chat is ready to be filed automatically, what the task model is asked, and how its
// answer becomes a category path.
import { normalizeCategoryPath } from './categoryPath';
import type { ChatMessage, ChatSummary } from './chatStore';

const EXCERPT_COUNT = 5;
const EXCERPT_MAX = 220;
const EXCERPT_BUDGET = 900;

function nonBlankUserTexts(messages: readonly ChatMessage[]): string[] {
  return messages
    .filter((m) => m.role === 'user' && m.content.trim() !== '')
    .map((m) => m.content.trim());
}

export function userTurnCount(messages: readonly ChatMessage[]): number {
  return nonBlankUserTexts(messages).length;
}

/** The last 5 user prompts, each at most 220 characters, 900 in all. */
export function userPromptExcerpts(messages: readonly ChatMessage[]): string[] {
  const out: string[] = [];
  let budget = EXCERPT_BUDGET;
  for (const text of nonBlankUserTexts(messages).slice(-EXCERPT_COUNT)) {
    if (budget <= 0) break;
    const chars = Array.from(text);
    const limit = Math.min(EXCERPT_MAX, budget);
    const excerpt = chars.length > limit ? `${chars.slice(0, limit - 1).join('')}…` : text;
    out.push(excerpt);
    budget -= Math.min(chars.length, limit);
  }
  return out;
}

/** A user prompt and a reply, and either two prompts or a first one of 48 characters or more. */
export function isReadyForAutoCategorize(messages: readonly ChatMessage[]): boolean {
  const prompts = nonBlankUserTexts(messages);
  if (prompts.length === 0) return false;
  if (!messages.some((m) => m.role === 'assistant')) return false;
  return prompts.length >= 2 || Array.from(prompts[0]!).length >= 48;
}

/** Whether automatic filing after a reply leaves this chat alone. */
export function skipsAutoCategorize(
  summary: ChatSummary | undefined,
  placedByHand: boolean,
): boolean {
  if (placedByHand) return true;
  if (!summary) return false;
  return summary.categoryPathManual === true || (summary.categoryPath?.length ?? 0) > 0;
}

export interface RefineReminderInput {
  summary: ChatSummary | undefined;
  hasSuggestion: boolean;
  dismissed: boolean;
  userTurns: number;
}

export function refineReminderVisible({
  summary,
  hasSuggestion,
  dismissed,
  userTurns,
}: RefineReminderInput): boolean {
  if (!summary || hasSuggestion || dismissed) return false;
  if (summary.categoryPathManual) return false;
  if ((summary.categoryPath?.length ?? 0) === 0) return false;
  const autoAt = summary.categoryAutoAtUserTurns;
  if (autoAt === undefined || autoAt > 2) return false;
  return userTurns >= 4 && userTurns >= autoAt + 2;
}

export interface ClassifierInput {
  chatId: string;
  title: string;
  preview: string;
  userPromptExcerpts: readonly string[];
}

function firstChars(text: string, count: number): string {
  return Array.from(text).slice(0, count).join('');
}

export function classifierPrompt({
  chatId,
  title,
  preview,
  userPromptExcerpts: excerpts,
}: ClassifierInput): string {
  const lines = [
    'You classify a chat transcript folder for a personal chat app.',
    '',
    'Return JSON only (no markdown), shape:',
    '{"segments": string[]}',
    '',
    'Rules:',
    '- "segments" has 1 or 2 short folder names (Title Case or short phrases), broad themes only. The chat itself is always the deepest level; these segments are only the folders above it (max 2).',
    '- Order matters: segments[0] is the widest domain (e.g. Finance, Work), segments[1] if present is narrower;',
    '  do not put the chat title or a title-like micro-topic in segments[0].',
    '- Examples: ["Social"], ["Technical", "Rust"], ["Finance", "Commodities"] — not micro-topics.',
    '- No path separators, slashes, or backslashes inside a segment.',
    '- Use English unless the chat is clearly in another language (then use that language for segment names).',
    '- If unsure, use one broad segment like "General".',
    "- user_prompt_* lines are the human's messages only (not assistant replies). Weight later prompts when the topic becomes clearer.",
    '',
    `Chat id: ${chatId}`,
  ];
  if (title) lines.push(`title: ${firstChars(title, 200)}`);
  if (preview) lines.push(`preview: ${firstChars(preview, 280)}`);
  excerpts.forEach((excerpt, i) => {
    if (excerpt) lines.push(`user_prompt_${i + 1}: ${excerpt}`);
  });
  return lines.join('\n');
}

function stripFence(answer: string): string {
  let text = answer.trim();
  if (!text.startsWith('```')) return text;
  text = text.replace(/^```[A-Za-z0-9_-]*[^\S\n]*\n?/, '');
  text = text.replace(/\n?```\s*$/, '');
  return text.trim();
}

function words(segment: string): string[] {
  return segment
    .toLowerCase()
    .split(/\s+/)
    .map((w) => w.replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, ''))
    .filter((w) => Array.from(w).length >= 2 && (w.match(/[\p{L}\p{N}]/gu)?.length ?? 0) >= 2);
}

function titleScore(segment: string, lowerTitle: string): number {
  let score = words(segment)
    .filter((w) => lowerTitle.includes(w))
    .reduce((sum, w) => sum + Array.from(w).length, 0);
  const whole = segment.toLowerCase();
  if (Array.from(whole).length >= 4 && lowerTitle.includes(whole)) {
    score = Math.max(score, Array.from(whole).length);
  }
  return score;
}

/** The path the task model's answer names; [] when it names none. */
export function parseClassifierAnswer(answer: string, title: string): string[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(stripFence(answer));
  } catch {
    return [];
  }
  const raw = (parsed as { segments?: unknown } | null)?.segments;
  if (!Array.isArray(raw)) return [];
  const segments = normalizeCategoryPath(
    raw.filter((s): s is string => typeof s === 'string' && s.trim() !== '').map((s) => s.trim()),
  );
  if (segments.length !== 2 || !title.trim()) return segments;
  const lowerTitle = title.toLowerCase();
  const scored = segments.map((segment, position) => ({
    segment,
    position,
    score: titleScore(segment, lowerTitle),
    wordCount: words(segment).length,
  }));
  if (!scored.some((s) => s.score > 0)) return segments;
  scored.sort(
    (a, b) =>
      a.score - b.score ||
      a.wordCount - b.wordCount ||
      a.segment.length - b.segment.length ||
      a.position - b.position,
  );
  return scored.map((s) => s.segment);
}

export type TaskCompletion = (
  prompt: string,
  conversationId: string,
  signal?: AbortSignal,
) => Promise<string>;

export async function classifyChatFolder(
  input: ClassifierInput,
  complete: TaskCompletion,
  signal?: AbortSignal,
  conversationId = `task-organize:${input.chatId}`,
): Promise<string[]> {
  const answer = await complete(classifierPrompt(input), conversationId, signal);
  return parseClassifierAnswer(answer, input.title);
}
