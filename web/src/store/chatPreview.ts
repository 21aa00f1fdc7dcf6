// The sidebar's line under a chat's title: the stored preview (the start of the newest message,
// as written) read as the user would see that message: a reply's thinking and the page's own
// comments left out, Markdown marks taken away, white space run together.
import { THINKING_END_MARKER } from '@/chat/reply/thinkingMarker';
import type { AppLocale } from '@/locales/i18n';
import { isWrittenIn } from '@/locales/writtenIn';

const THINKING_END = THINKING_END_MARKER.trim();

/** An HTML comment, or the start of one the preview's cut left open. */
const COMMENTS = /<!--[\s\S]*?(?:-->|$)/g;

const MARKS: [RegExp, string][] = [
  [/!\[([^\]]*)\]\([^)]*\)?/g, '$1'], // picture: its alternative text
  [/\[([^\]]*)\]\([^)]*\)?/g, '$1'], // link: its text
  [/^\s{0,3}(?:#{1,6}\s+|>\s?|[-*+]\s+|\d+[.)]\s+)/gm, ''], // heading, quote and list marks
  [/^\s*(?:`{3,}|~{3,}).*$/gm, ''], // code fence lines
  [/(\*{1,3}|~~|`+)(\S(?:[\s\S]*?\S)?)\1/g, '$2'], // emphasis, strike-through, code
  [/(^|[^\w])(_{1,3})(\S(?:[\s\S]*?\S)?)\2(?![\w])/g, '$1$3'], // emphasis by underscores
  [/^\s*(?:[-*_]\s*){3,}$/gm, ''], // rules
  [/\\([\\`*_{}[\]()#+\-.!>~|])/g, '$1'], // escapes
];

export function chatPreviewText(preview: string): string {
  let text = preview;
  const end = text.indexOf(THINKING_END);
  if (end >= 0) text = text.slice(end + THINKING_END.length);
  text = text.replace(COMMENTS, ' ');
  for (const [pattern, replacement] of MARKS) text = text.replace(pattern, replacement);
  return text.replace(/\s+/g, ' ').trim();
}

const FAILED_REPLY = /^\s*\*\*Error\*\*\s*(?:—\s*)?/;

/**
 * The preview line as the page shows it: a failed reply ("**Error** — " and its text) reads as
 * the page's failure label, followed by its text when that is written in the page's language.
 */
export function shownChatPreview(preview: string, failedLabel: string, locale: AppLocale): string {
  if (!FAILED_REPLY.test(preview)) return chatPreviewText(preview);
  const text = chatPreviewText(preview.replace(FAILED_REPLY, ''));
  return text && isWrittenIn(text, locale) ? `${failedLabel} — ${text}` : failedLabel;
}
