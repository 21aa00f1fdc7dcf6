// The chat's title after a turn (a fallback from snippets, replaced by the model's answer when
// it gives a usable one) and the follow-up questions offered under a reply.
import type { TranslationParams } from '@/locales/i18n';
import { assistantAnswerText, isErrorReply } from '../reply/storedReply';
import type { ChatMessage } from './chatStore';
import { userMessageBody } from './modelMessages';
import { TITLE_MAX } from './chatTitleLimit';

export { TITLE_MAX };
export const NEW_CHAT_TITLE = 'New chat';
export const TITLE_SYSTEM_PROMPT =
  "You name chats for a file folder. Reply with ONE short title only: 2–8 words, plain text, no quotes, no markdown, no trailing punctuation. Describe the user's topic from the transcript.";

function cut(text: string, max: number): string {
  const chars = [...text];
  return chars.length > max ? `${chars.slice(0, max - 1).join('')}…` : text;
}

function collapse(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

function bodyOf(message: ChatMessage): string {
  if (message.role === 'user') return userMessageBody(message.content).trim();
  if (message.role === 'assistant') {
    if (isErrorReply(message.content)) return '';
    return assistantAnswerText(message.content).trim();
  }
  return message.content.trim();
}

export function needsTitle(title: string, messages: readonly ChatMessage[]): boolean {
  if (title.trim().toLowerCase() !== NEW_CHAT_TITLE.toLowerCase()) return false;
  const user = messages.some((m) => m.role === 'user' && bodyOf(m) !== '');
  const assistant = messages.some((m) => m.role === 'assistant' && bodyOf(m) !== '');
  return user && assistant;
}

export function fallbackTitle(messages: readonly ChatMessage[]): string {
  const snippets: string[] = [];
  for (const message of messages) {
    if (message.role !== 'user' && message.role !== 'assistant') continue;
    const text = collapse(bodyOf(message));
    if (text === '') continue;
    snippets.push(cut(text, 40));
    if (snippets.length === 6) break;
  }
  if (snippets.length === 0) return NEW_CHAT_TITLE;
  return cut(snippets.join(' · '), TITLE_MAX);
}

export function titleTranscript(messages: readonly ChatMessage[], max = 6000): string {
  const parts: string[] = [];
  let used = 0;
  for (const message of messages) {
    if (message.role !== 'user' && message.role !== 'assistant') continue;
    const text = bodyOf(message);
    if (text === '') continue;
    const label = message.role === 'user' ? 'User' : 'Assistant';
    const entry = `${label}: ${text}`;
    const separator = parts.length > 0 ? 2 : 0;
    if (used + separator + entry.length <= max) {
      parts.push(entry);
      used += separator + entry.length;
      continue;
    }
    const room = max - used - 50;
    if (room > 40) parts.push(`${label}: ${text.slice(0, room)}…`);
    break;
  }
  return parts.join('\n\n');
}

export function titleUserPrompt(messages: readonly ChatMessage[]): string {
  return `Transcript:\n\n${titleTranscript(messages)}\n\nTitle:`;
}

export function cleanTitleAnswer(answer: string): string {
  let line = (answer.split('\n').find((l) => l.trim() !== '') ?? '').trim();
  line = line.replace(/^["'`“”‘’]+|["'`“”‘’]+$/g, '').trim();
  line = line.replace(/^title:\s*/i, '');
  line = line.replace(/\*\*/g, '').replace(/^#+\s*/, '');
  line = line.replace(/\.+$/, '').trim();
  return cut(line, 120);
}

// ---- Follow-up questions ------------------------------------------------------------------

const ACKNOWLEDGEMENTS = new Set([
  'ok',
  'okay',
  'yes',
  'no',
  'sure',
  'yep',
  'nope',
  'cool',
  'nice',
  'got it',
  'continue',
  'go on',
  'more',
  'hmm',
  'uh',
]);
const GREETING_OR_THANKS =
  /^(?:hi|hello|hey|thanks|thank you|thx|ty|good (?:morning|afternoon|evening)|你好|您好|谢谢|多谢)\b/i;
const FACTUAL = /\b(?:what|why|how|when|where|who|which|explain|compare|list)\b|[?？]/i;

export function isTrivialUserText(text: string): boolean {
  const trimmed = text.trim();
  if ([...trimmed].length < 4) return true;
  const bare = trimmed.replace(/[!?.。！？,，]+$/u, '').toLowerCase();
  if (ACKNOWLEDGEMENTS.has(bare)) return true;
  return trimmed.length < 80 && GREETING_OR_THANKS.test(trimmed) && !FACTUAL.test(trimmed);
}

export function followUpPrompt(userText: string, replyBody: string): string {
  return [
    'Suggest follow-up questions the user might ask next in this conversation.',
    'Reply with JSON only: {"questions": ["...", "..."]} with 2 to 4 questions, each under 120 characters, in the language of the conversation.',
    '',
    `User: ${userText.slice(0, 1200)}`,
    '',
    `Assistant: ${replyBody.slice(0, 4000)}`,
  ].join('\n');
}

export function parseFollowUpAnswer(answer: string): string[] {
  const start = answer.indexOf('{');
  const end = answer.lastIndexOf('}');
  if (start < 0 || end <= start) return [];
  try {
    const parsed = JSON.parse(answer.slice(start, end + 1)) as { questions?: unknown };
    if (!Array.isArray(parsed.questions)) return [];
    return parsed.questions
      .filter((q): q is string => typeof q === 'string')
      .map((q) => q.trim())
      .filter((q) => q.length > 4)
      .slice(0, 4);
  } catch {
    return [];
  }
}

export function questionsFromReply(replyBody: string): string[] {
  const out: string[] = [];
  for (const raw of replyBody.split('\n')) {
    const line = raw
      .trim()
      .replace(/^(?:\d+[.)]|[-*+•])\s+/, '')
      .replace(/\*\*/g, '')
      .trim();
    if (line.length < 10 || line.length > 140 || !/[?？]$/.test(line)) continue;
    if (!out.includes(line)) out.push(line);
  }
  return out.length >= 2 ? out.slice(0, 4) : [];
}

/** The standard three follow-up questions, in the page's language. */
export function fallbackFollowUps(
  userText: string,
  t: (key: string, params?: TranslationParams) => string,
): string[] {
  let topic = cut(collapse(userText), 72);
  if ([...topic].length <= 8) topic = t('chat.followUp.thisTopic');
  return [
    t('chat.followUp.moreAbout', { topic }),
    t('chat.followUp.summary'),
    t('chat.followUp.caveats'),
  ];
}
