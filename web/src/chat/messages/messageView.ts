// What the message list shows of a stored message: scheduled-run cards, the thinking and
// answer of a reply with its metadata, guard blocks with their actions, the reply-action
// variant, the continue action the user took, and the plain text a copy button copies.
import { continueReplyPrompt, supportedLocales } from '@/locales/i18n';
import { readAssistantMeta, withoutMetaComment, type AssistantMeta } from '../reply/assistantMeta';
import { splitStoredThinking } from '../reply/storedReply';

export const SCHEDULED_DEFAULT_TITLE = 'Scheduled task';

/** A user message that is the app's continue action: exactly the continue prompt (of either
 *  language) that Continue sends for the user. */
export function isContinueAction(userText: string): boolean {
  const text = userText.trim();
  return supportedLocales.some((locale) => continueReplyPrompt(locale) === text);
}

/** A scheduled task's result: "[Scheduled: title]", a blank line, the result; only a message
 * the app wrote as one (a reply that begins the same way is a reply). */
export function scheduledRunOf(content: string): { title: string; body: string } | null {
  // Tested first: trimming copies the whole text, and a streamed reply is read every frame.
  if (!/^\s*\[Scheduled:/.test(content)) return null;
  if (readAssistantMeta(content).meta.appMessage !== 'scheduled_result') return null;
  const text = withoutMetaComment(content).trimStart();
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

/** A guard block and what it offers, else null. Only the guard's record makes a block: a reply
 * that begins "**Blocked**" is a reply. */
export function guardViewOf(
  meta: AssistantMeta,
  previousUserText: string | null,
): GuardView | null {
  const block = meta.guardBlock;
  if (!block) return null;
  const phase = block.phase;
  const listed = (block.backdown ?? []).filter(
    (action): action is GuardAction =>
      action === 'edit' || action === 'suggest_rewrite' || action === 'regenerate',
  );
  const actions: GuardAction[] =
    listed.length > 0 ? listed : phase === 'prompt' ? ['edit', 'suggest_rewrite'] : ['regenerate'];
  const blockedText =
    block.blockedUserText ?? (phase === 'prompt' ? previousUserText : null) ?? null;
  return {
    phase,
    actions,
    blockedText: blockedText && blockedText.trim() !== '' ? blockedText : null,
    categories: block.categories ?? [],
    suggestionUsed: block.suggestRewriteUsed === true,
  };
}

/** The app's failures (errors and interrupted replies) offer only Regenerate and the removals;
 * a reply whose text merely reads like one is a reply. */
export function isRecoveryReply(meta: AssistantMeta): boolean {
  return meta.appMessage === 'turn_failure';
}

/** The text of an app failure after its "**Error**" mark, shown as plain text. */
export function failureTextOf(answer: string): string {
  return answer.replace(/^\s*\*\*Error\*\*\s*/, '');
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
