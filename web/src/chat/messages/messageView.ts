// What the message list shows of a stored message: scheduled-run cards, the thinking and
// answer of a reply with its metadata, guard blocks with their actions, the reply-action
// variant, and the plain text a copy button copies.
import { readAssistantMeta, type AssistantMeta } from '../reply/assistantMeta';
import { splitStoredThinking } from '../reply/storedReply';
import { isInterruptedReplyText } from '../turn/replyRepair';

export const SCHEDULED_DEFAULT_TITLE = 'Scheduled task';

/** A scheduled task's result: "[Scheduled: title]", a blank line, the result. */
export function scheduledRunOf(content: string): { title: string; body: string } | null {
  // Tested first: trimming copies the whole text, and a streamed reply is read every frame.
  if (!/^\s*\[Scheduled:/.test(content)) return null;
  const text = content.trimStart();
  const match = /^\[Scheduled:([^\]\n]*)\][ \t]*(?:\r?\n(?:\r?\n)?|$)/.exec(text);
  if (!match) return null;
  const title = match[1]!.trim() || SCHEDULED_DEFAULT_TITLE;
  return { title, body: text.slice(match[0].length).trim() };
}

export interface AssistantView {
  thinking: string;
  answer: string;
  meta: AssistantMeta;
}

export function assistantViewOf(content: string): AssistantView {
  const { body, meta } = readAssistantMeta(content);
  const split = splitStoredThinking(body);
  return split
    ? { thinking: split.thinking, answer: split.answer.trim(), meta }
    : { thinking: '', answer: body, meta };
}

export type GuardAction = 'edit' | 'suggest_rewrite' | 'regenerate';

export interface GuardView {
  phase: 'prompt' | 'stream';
  actions: GuardAction[];
  blockedText: string | null;
  categories: string[];
  suggestionUsed: boolean;
}

const STREAM_PHRASES = [
  'model output did not pass',
  'the reply was stopped',
  '模型输出未通过',
  '回复已停止',
];

/** A guard block (by its metadata or its "**Blocked**" text) and what it offers, else null. */
export function guardViewOf(
  answer: string,
  meta: AssistantMeta,
  previousUserText: string | null,
): GuardView | null {
  const text = answer.trimStart();
  const block = meta.guardBlock;
  if (!block && !text.startsWith('**Blocked**') && !text.startsWith('**已拦截**')) return null;
  const lower = answer.toLowerCase();
  const phase =
    block?.phase ?? (STREAM_PHRASES.some((phrase) => lower.includes(phrase)) ? 'stream' : 'prompt');
  const listed = (block?.backdown ?? []).filter(
    (action): action is GuardAction =>
      action === 'edit' || action === 'suggest_rewrite' || action === 'regenerate',
  );
  const actions: GuardAction[] =
    listed.length > 0 ? listed : phase === 'prompt' ? ['edit', 'suggest_rewrite'] : ['regenerate'];
  const blockedText =
    block?.blockedUserText ?? (phase === 'prompt' ? previousUserText : null) ?? null;
  return {
    phase,
    actions,
    blockedText: blockedText && blockedText.trim() !== '' ? blockedText : null,
    categories: block?.categories ?? [],
    suggestionUsed: block?.suggestRewriteUsed === true,
  };
}

/** Error replies and interrupted replies offer only Regenerate and the removals. */
export function isRecoveryReply(answer: string, content: string): boolean {
  return answer.trimStart().startsWith('**Error**') || isInterruptedReplyText(content);
}

/** Markdown turned into the plain text a reader would copy; three or more line breaks become two. */
export function plainTextOfMarkdown(markdown: string): string {
  return markdown
    .replace(/^ {0,3}(`{3,}|~{3,})[^\n]*\n?/gm, '')
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]+)\]\([^)]*\)/g, '$1')
    .replace(/^ {0,3}#{1,6}\s+/gm, '')
    .replace(/^ {0,3}>\s?/gm, '')
    .replace(/(\*\*|__)(.+?)\1/g, '$2')
    .replace(/(^|[^*\w])[*_]([^*_\n]+)[*_](?=[^*\w]|$)/g, '$1$2')
    .replace(/~~(.+?)~~/g, '$1')
    .replace(/`([^`\n]+)`/g, '$1')
    .replace(/<!--[\s\S]*?-->/g, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}
