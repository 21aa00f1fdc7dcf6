// Whether the composer suggests an agent team for a message, and why.
import { classify_trivial_message } from '@/search/pipeline/decide';

const MULTI_PART =
  /(?<![\p{L}\p{N}_])(?:compare|contrast|analy[sz]e|evaluate|pros and cons|trade[\s-]?offs?|step[\s-]+by[\s-]+step|sections?|versus|vs\.?)(?![\p{L}\p{N}_])|(?<![\p{L}\p{N}_])parts?\s+[\p{L}\p{N}]|对比|分析|评估|优缺点|分步|章节|分别/iu;
const NUMBERED_LINE = /^\s*(?:\d+[).:]|[-*])\s+\S/m;
const TWO_QUESTIONS = /[?？][^?？]*\S[^?？]*[?？]/;

export type SuggestReason =
  'multi_part' | 'numbered_list' | 'multi_question' | 'long_prompt' | 'substantive' | 'trivial';

export function suggest_agent_team(text: string): { suggest: boolean; reason: SuggestReason } {
  if (classify_trivial_message(text).trivial) return { suggest: false, reason: 'trivial' };
  if (MULTI_PART.test(text)) return { suggest: true, reason: 'multi_part' };
  if (NUMBERED_LINE.test(text)) return { suggest: true, reason: 'numbered_list' };
  if (TWO_QUESTIONS.test(text)) return { suggest: true, reason: 'multi_question' };
  if (text.length >= 280) return { suggest: true, reason: 'long_prompt' };
  return { suggest: false, reason: 'substantive' };
}
