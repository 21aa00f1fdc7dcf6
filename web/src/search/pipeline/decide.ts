// Whether a message needs a web search before the model answers: the trivial-message test
// and the heuristic decide step.
import { translate } from '@/locales/i18n';

const SHORT_ACK =
  /^(?:ok(?:ay)?|yes|no|sure|yep|nope|cool|nice|got it|continue|go on|more|hm{2,}|uh+)[\s!.?]*$/i;
const GREETING_WORDS =
  /(?<![\p{L}\p{N}_])(?:hi|hello|hey|thanks|thank you|bye|good morning|how are you|what's up|whats up)(?![\p{L}\p{N}_])/iu;
const GREETING_CJK = /你好|您好|嗨|哈喽|早安|晚安|早上好|晚上好|谢谢|再见/;
const FACTUAL_WORDS =
  /(?<![\p{L}\p{N}_])(?:latest|news|today|price|release|documentation|error|stack trace|compare|vs\.?|when did|who is|what is|how to|why does|cve|rfc|npm|pypi|github)(?![\p{L}\p{N}_])/iu;
const FACTUAL_CJK = /最新|如何|为什么|怎么|是什么|对比|区别|新闻|文档|错误|价格|推荐|来源|引用/;
const CREATIVE_WORDS =
  /(?<![\p{L}\p{N}_])(?:write|compose|draft|poem|song|lyrics|story|joke|rap|haiku|fanfic|roleplay|pretend|imagine)(?![\p{L}\p{N}_])/iu;

export function hasFactualKeyword(text: string): boolean {
  return FACTUAL_WORDS.test(text) || FACTUAL_CJK.test(text);
}

function isGreetingLike(text: string): boolean {
  return (
    text.length < 80 &&
    (GREETING_WORDS.test(text) || GREETING_CJK.test(text)) &&
    !hasFactualKeyword(text)
  );
}

export type TrivialReason = 'short_ack' | 'conversational' | 'too_short' | 'substantive';

export function classify_trivial_message(input: string): {
  trivial: boolean;
  reason: TrivialReason;
} {
  const text = input.trim();
  if (SHORT_ACK.test(text)) return { trivial: true, reason: 'short_ack' };
  if (isGreetingLike(text)) return { trivial: true, reason: 'conversational' };
  if (text.length < 4) return { trivial: true, reason: 'too_short' };
  return { trivial: false, reason: 'substantive' };
}

const CONTINUE_KEY = 'chat.output.continueUserPrompt';

/** A "continue your reply" message of the chat pipeline, in either language. */
export function isContinueReplyMessage(text: string): boolean {
  const trimmed = text.trim();
  if (!trimmed) return false;
  return (['en', 'zh-CN'] as const).some(
    (locale) => translate(locale, CONTINUE_KEY).trim() === trimmed,
  );
}

export type DecideReason =
  | 'continue_reply'
  | 'short_ack'
  | 'creative_heuristic'
  | 'conversational_heuristic'
  | 'too_short'
  | 'short_non_factual'
  | 'heuristic_yes'
  | 'heuristic_no';

export function decide_web_search(
  input: string,
  settings: { decideHeuristicBias: number },
): { search: boolean; reason: DecideReason; score?: number } {
  const text = input.trim();
  if (isContinueReplyMessage(text)) return { search: false, reason: 'continue_reply' };
  if (SHORT_ACK.test(text)) return { search: false, reason: 'short_ack' };
  const factual = hasFactualKeyword(text);
  const hasUrl = /https?:\/\//i.test(text);
  if (CREATIVE_WORDS.test(text) && !factual) return { search: false, reason: 'creative_heuristic' };
  if (isGreetingLike(text)) return { search: false, reason: 'conversational_heuristic' };
  if (text.length < 4) return { search: false, reason: 'too_short' };
  if (text.length < 56 && !factual && !hasUrl)
    return { search: false, reason: 'short_non_factual' };
  let score = 0.28;
  if (factual) score += 0.35;
  if (hasUrl) score += 0.15;
  if (/(?<!\d)\d{4}(?!\d)/.test(text)) score += 0.05;
  if (text.length > 140) score += 0.1;
  score = Math.round(score * 100) / 100;
  const search = score >= settings.decideHeuristicBias;
  return { search, reason: search ? 'heuristic_yes' : 'heuristic_no', score };
}
