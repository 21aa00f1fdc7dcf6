// Guards around a stored reply: the interrupted-reply text and its repair, the end-of-turn
// finalisation, and the tests and marks of replies that stopped early (length, time-out,
// repetition) and may be continued.
import {
  continueReplyPrompt,
  isOutputLimitStop,
  isOutputRepetitionStop,
  isOutputTimeoutStop,
  outputTimeoutNotice,
  supportedLocales,
  translate,
  type AppLocale,
} from '@/locales/i18n';
import {
  readAssistantMeta,
  withAppMessageMark,
  withAssistantMeta,
  type AssistantMetaPatch,
  type TruncationReason,
} from '../reply/assistantMeta';
import { inertModelText } from '../reply/modelText';
import { answerWithoutThinking, isErrorReply } from '../reply/storedReply';
import type { ChatStore } from './chatStore';

export const ERROR_PREFIX = '**Error** — ';

/** The app's own failure text, marked as the app's: a model's look-alike is not one. */
export function errorReply(message: string): string {
  return withAppMessageMark(`${ERROR_PREFIX}${inertModelText(message)}`, 'turn_failure');
}

export function interruptedReplyText(locale: AppLocale): string {
  return errorReply(translate(locale, 'chat.error.interruptedReply'));
}

export function isInterruptedReplyText(text: string): boolean {
  if (text.includes('Reply was interrupted')) return true;
  return supportedLocales.some((locale) =>
    text.includes(translate(locale, 'chat.error.interruptedReply')),
  );
}

/** Gives a blank assistant message the interrupted-reply text. */
export async function repairInterruptedReply(
  store: Pick<ChatStore, 'getMessages' | 'updateMessageContent'>,
  chatId: string,
  messageId: string,
  locale: AppLocale,
): Promise<void> {
  const messages = await store.getMessages(chatId);
  const message = messages.find((m) => m.id === messageId);
  if (!message || message.role !== 'assistant' || message.content.trim() !== '') return;
  await store.updateMessageContent(chatId, messageId, interruptedReplyText(locale));
}

/** Every blank assistant message of the chat becomes an interrupted reply; true when any did. */
export async function repairInterruptedReplies(
  store: Pick<ChatStore, 'getMessages' | 'updateMessageContent'>,
  chatId: string,
  locale: AppLocale,
): Promise<boolean> {
  return (await readRepairingInterruptedReplies(store, chatId, locale)).changed;
}

/**
 * The chat's messages, read once, with every reply a closed turn left empty given the
 * interrupted-reply text, in the store and in what is returned (opening a long chat reads it
 * once, not once to repair and once more to show).
 */
export async function readRepairingInterruptedReplies(
  store: Pick<ChatStore, 'getMessages' | 'updateMessageContent'>,
  chatId: string,
  locale: AppLocale,
): Promise<{ messages: Awaited<ReturnType<ChatStore['getMessages']>>; changed: boolean }> {
  const messages = await store.getMessages(chatId);
  let changed = false;
  for (const [index, message] of messages.entries()) {
    if (message.role !== 'assistant' || message.content.trim() !== '') continue;
    const text = interruptedReplyText(locale);
    await store.updateMessageContent(chatId, message.id, text);
    messages[index] = { ...message, content: text };
    changed = true;
  }
  return { messages, changed };
}

export interface FinalizeInput {
  chatId: string | null;
  assistantMessageId: string | null;
  streamedContent: string;
  afterPersistChain: Promise<unknown>;
  locale: AppLocale;
}

/** The end of every turn: the placeholder keeps what it has, else the streamed text, else the
 * interrupted-reply text. Waits for the turn's queued writes first (their failure ignored). */
export async function finalizeAssistantMessage(
  store: Pick<ChatStore, 'getMessages' | 'updateMessageContent'>,
  input: FinalizeInput,
): Promise<void> {
  await input.afterPersistChain.catch(() => undefined);
  const { chatId, assistantMessageId } = input;
  if (!chatId || !assistantMessageId) return;
  const messages = await store.getMessages(chatId);
  const stored = messages.find((m) => m.id === assistantMessageId);
  if (stored && stored.content.trim() !== '') return;
  if (stored && input.streamedContent.trim() !== '') {
    await store.updateMessageContent(chatId, assistantMessageId, input.streamedContent);
    return;
  }
  await repairInterruptedReply(store, chatId, assistantMessageId, input.locale);
}

// ---- Replies that stopped early ------------------------------------------------------

const SENTENCE_END = /(?:[.!?…。！？]|\.\.\.)["'」』)\]]*\s*$/u;
const TRAILING_WORD =
  /(?:尽管|虽然|然而|因此|于是|不过|此外|另外|如果|即使|无论|不论|不仅|不但|只要|除非|以及|而且|但是|但|因为|所以|或者|并且|同时|其中|包括|例如|and|or|but|because|the|to|of|for|with|a|an)$/iu;
const HEADING = /^#{1,6} \S/;

function answerOf(content: string): string {
  return answerWithoutThinking(readAssistantMeta(content).body).trim();
}

function unbalancedEmphasis(line: string): boolean {
  const withoutBold = line.replace(/\*\*[^*]+?\*\*|__[^_]+?__/g, '');
  if (withoutBold.includes('**') || withoutBold.includes('__')) return true;
  if (!/^[*\-+] /.test(line)) {
    const withoutItalic = withoutBold.replace(/\*[^*]+?\*/g, '');
    if (withoutItalic.includes('*')) return true;
  }
  return false;
}

export function looksCutOff(content: string): boolean {
  if (content.trim() === '' || isErrorReply(content)) return false;
  const answer = answerOf(content);
  if (answer === '') return false;
  const fences = answer.split('\n').filter((line) => line.startsWith('```')).length;
  if (fences % 2 === 1) return true;
  const lines = answer.split('\n').filter((line) => line.trim() !== '');
  const last = lines[lines.length - 1]!.trim();
  // A closed code block is a finished answer (the fences are balanced here).
  if (last.startsWith('```')) return false;
  if (unbalancedEmphasis(last)) return true;
  if ((last.match(/\[/g) ?? []).length > (last.match(/\]/g) ?? []).length) return true;
  const endsLikeSentence = SENTENCE_END.test(last);
  if (/[`*_]$/.test(last) && !endsLikeSentence) return true;
  if (endsLikeSentence) return false;
  if (HEADING.test(last)) return [...answer].length >= 48;
  if (TRAILING_WORD.test(last)) return true;
  return [...answer].length >= 48 && [...last].length >= 2;
}

export function classifyTruncation(content: string): TruncationReason | null {
  const { meta } = readAssistantMeta(content);
  if (meta.truncationReason) return meta.truncationReason;
  if (meta.outputTruncated) {
    if (isOutputRepetitionStop(content)) return 'repetition';
    if (isOutputTimeoutStop(content)) return 'timeout';
    return 'length';
  }
  if (isOutputLimitStop(content)) return 'length';
  if (isOutputRepetitionStop(content)) return 'repetition';
  if (isOutputTimeoutStop(content)) return 'timeout';
  if (looksCutOff(content)) return 'length';
  return null;
}

export type MetaWriter = (content: string, patch: AssistantMetaPatch) => string;

export function markTruncated(
  content: string,
  writer: MetaWriter = withAssistantMeta,
  fallback: TruncationReason = 'length',
): string {
  if (content.trim() === '' || isErrorReply(content)) return content;
  if (readAssistantMeta(content).meta.outputTruncated) return content;
  const trimmed = content.trim();
  return writer(trimmed, {
    outputTruncated: true,
    truncationReason: classifyTruncation(trimmed) ?? fallback,
  });
}

export function markTimedOut(
  text: string,
  writer: MetaWriter = withAssistantMeta,
  locale: AppLocale,
): string {
  let trimmed = text.trim();
  if (!isOutputTimeoutStop(trimmed)) trimmed = `${trimmed}${outputTimeoutNotice(locale)}`;
  return writer(trimmed, { outputTruncated: true, truncationReason: 'timeout' });
}

export function isRepetitionStop(content: string): boolean {
  return (
    readAssistantMeta(content).meta.truncationReason === 'repetition' ||
    isOutputRepetitionStop(content)
  );
}

export function canContinueReply(content: string): boolean {
  if (content.trim() === '') return false;
  return (
    isOutputLimitStop(content) ||
    isOutputTimeoutStop(content) ||
    isOutputRepetitionStop(content) ||
    looksCutOff(content)
  );
}

const CONTINUE_PHRASES = [
  'continue your previous reply',
  'do not repeat any text you already wrote',
  '从你上次停下的位置继续',
  '从你停下的地方继续',
  '从停下的地方继续',
  '不要重复已写过的',
];

export function isContinuePrompt(text: string): boolean {
  const trimmed = text.trim();
  if (supportedLocales.some((locale) => continueReplyPrompt(locale) === trimmed)) return true;
  const lower = trimmed.toLowerCase();
  return CONTINUE_PHRASES.some((phrase) => lower.includes(phrase));
}

export function hasUsablePartialText(text: string): boolean {
  const trimmed = text.trim();
  return trimmed !== '' && !isErrorReply(trimmed);
}
