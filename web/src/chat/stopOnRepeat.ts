// The repetition stop: a reply that has fallen into a loop (one character, a spaced
// character, a short word, or a low-entropy token soup at its end) is cut before the loop and
// given the repetition notice. `createRepetitionWatcher` runs the same detectors on a growing
// text while re-reading only its new end, so a long reply costs the same per piece.
import { logDiagnostic } from '@/diagnostics/diagnosticsLog';
import {
  isOutputLimitStop,
  isOutputRepetitionStop,
  isOutputTimeoutStop,
  outputRepetitionNotice,
  type AppLocale,
} from '@/locales/i18n';

export type RepetitionPattern =
  'spaced_char' | 'same_char' | 'short_token' | 'low_entropy' | 'short_token_soup';

export interface StopOnRepeatOptions {
  transport?: string;
  locale?: AppLocale;
  accountTier?: 'free' | 'pro';
}

export interface StopOnRepeatResult {
  text: string;
  stopped: boolean;
  pattern?: RepetitionPattern;
}

/** Raised by a reply reader to end the reply at the cut text. */
export class StopOnRepeatSignal extends Error {
  constructor(readonly finalText: string) {
    super('stop-on-repeat');
    this.name = 'StopOnRepeatSignal';
  }
}

export const hasLengthNotice = isOutputLimitStop;
export const hasTimeoutNotice = isOutputTimeoutStop;
export const hasRepetitionNotice = isOutputRepetitionStop;

const MIN_TEXT = 20;
const PUNCTUATION = new Set([...'|｜-—–=_+*#:.$&\\/~^%·•[]{}()<>`']);
const SAME_CHAR = /(\S)\1{39,}/gu;
const SPACED_CHAR = /(\S)(?:\s+\1){19,}/gu;
const SHORT_WORD = /\b([A-Za-z]{1,3})\b(?:\s+\1\b){11,}/gi;
const SHORT_TOKEN = /^(?:[A-Za-z]{1,3}|\\[A-Za-z]+|\.{2,}|-+)$/;
/** Tokens before a stable point that a loop ending after it can reach back over. */
const LOOKBACK_TOKENS = 48;

interface Token {
  start: number;
  text: string;
}

function firstRunMatch(pattern: RegExp, text: string, from: number): number {
  pattern.lastIndex = from;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (!PUNCTUATION.has(m[1]!)) return m.index;
  }
  return -1;
}

function firstWordMatch(text: string, from: number): number {
  SHORT_WORD.lastIndex = from;
  const m = SHORT_WORD.exec(text);
  return m ? m.index : -1;
}

/** Tokens from the end backwards, lazily. */
function* tokensFromEnd(text: string): Generator<Token> {
  let end = text.length;
  while (end > 0) {
    while (end > 0 && /\s/.test(text[end - 1]!)) end -= 1;
    if (end === 0) return;
    let start = end;
    while (start > 0 && !/\s/.test(text[start - 1]!)) start -= 1;
    yield { start, text: text.slice(start, end) };
    end = start;
  }
}

const isPunctuationToken = (token: string) => [...token].length === 1 && PUNCTUATION.has(token);

/**
 * Walks the tokens from the end while `counts` accepts them (a one-character punctuation
 * token is skipped before the first counted token and ends the walk after it); gives the
 * number of counted tokens, the distinct ones, and where the first of them starts.
 */
function walkTail(text: string, counts: (token: string, seen: Set<string>) => boolean) {
  const seen = new Set<string>();
  let count = 0;
  let start = -1;
  for (const token of tokensFromEnd(text)) {
    if (isPunctuationToken(token.text)) {
      if (count === 0) continue;
      break;
    }
    if (!counts(token.text, seen)) break;
    count += 1;
    start = token.start;
  }
  return { count, distinct: seen.size, start };
}

function lowEntropyTail(text: string): number {
  const tail = walkTail(text, (token, seen) => {
    if ([...token].length !== 1) return false;
    seen.add(token);
    return seen.size <= 2;
  });
  return tail.count >= 40 ? tail.start : -1;
}

function shortTokenTail(text: string): number {
  const tail = walkTail(text, (token, seen) => {
    if (!SHORT_TOKEN.test(token)) return false;
    seen.add(token.toLowerCase());
    return true;
  });
  return tail.count >= 28 && tail.distinct >= 4 ? tail.start : -1;
}

/** Moves a position back before a run of 1 to 12 short words that ends the text before it. */
function backBeforeShortWords(text: string, position: number): number {
  let at = position;
  for (let words = 0; words < 12; words += 1) {
    let start = at;
    while (start > 0 && at - start < 4 && /[A-Za-z]/.test(text[start - 1]!)) start -= 1;
    const letters = at - start;
    if (letters < 1 || letters > 3) break;
    let gap = start;
    while (gap > 0 && /\s/.test(text[gap - 1]!)) gap -= 1;
    if (gap === start) break;
    at = gap;
  }
  return at;
}

interface Found {
  position: number;
  pattern: RepetitionPattern;
}

/** The earliest loop at or after `from` (the tails always from the end), or null. */
function findRepetition(text: string, from: number): Found | null {
  if (text.length < MIN_TEXT) return null;
  const candidates: [number, RepetitionPattern][] = [
    [firstRunMatch(SPACED_CHAR, text, from), 'spaced_char'],
    [firstRunMatch(SAME_CHAR, text, from), 'same_char'],
    [firstWordMatch(text, from), 'short_token'],
    [lowEntropyTail(text), 'low_entropy'],
    [shortTokenTail(text), 'short_token_soup'],
  ];
  let best: Found | null = null;
  for (const [position, pattern] of candidates) {
    if (position < 0) continue;
    if (!best || position < best.position) best = { position, pattern };
  }
  if (!best) return null;
  let cut = best.position;
  if (best.pattern === 'low_entropy' || best.pattern === 'short_token_soup') {
    cut = backBeforeShortWords(text, cut);
  }
  return { position: backBeforeShortWords(text, cut), pattern: best.pattern };
}

export type QualityIncidentReporter = (incident: {
  incidentType: 'stop_on_repeat';
  transport: string;
  pattern?: string;
  accountTier?: 'free' | 'pro';
}) => void;

let qualityReporter: QualityIncidentReporter | null = null;

/** The gateway configuration installs the metrics ingest here when it enables one. */
export function setQualityIncidentReporter(reporter: QualityIncidentReporter | null): void {
  qualityReporter = reporter;
}

function stopAt(text: string, found: Found, options: StopOnRepeatOptions): StopOnRepeatResult {
  const transport = options.transport ?? 'unknown';
  logDiagnostic('warn', 'stop-on-repeat fired', `pattern=${found.pattern} transport=${transport}`);
  try {
    qualityReporter?.({
      incidentType: 'stop_on_repeat',
      transport,
      pattern: found.pattern,
      ...(options.accountTier ? { accountTier: options.accountTier } : {}),
    });
  } catch {
    // the report is best effort
  }
  const cut = text.slice(0, found.position).trimEnd();
  const result = hasRepetitionNotice(cut) ? cut : cut + outputRepetitionNotice(options.locale);
  return { text: result, stopped: true, pattern: found.pattern };
}

export function stopOnRepeat(text: string, options: StopOnRepeatOptions = {}): StopOnRepeatResult {
  const found = findRepetition(text, 0);
  return found ? stopAt(text, found, options) : { text, stopped: false };
}

/** The start of the token `count` tokens before `position` (0 when there are fewer). */
function tokenStartBefore(text: string, position: number, count: number): number {
  let at = Math.min(position, text.length);
  for (let seen = 0; seen <= count && at > 0; seen += 1) {
    while (at > 0 && /\s/.test(text[at - 1]!)) at -= 1;
    while (at > 0 && !/\s/.test(text[at - 1]!)) at -= 1;
  }
  return at;
}

export interface RepetitionWatcher {
  /**
   * Checks a reply text that kept its first `stablePrefix` characters since the last check;
   * only the part from a little before that point is searched again.
   */
  check(text: string, stablePrefix: number): StopOnRepeatResult;
}

export function createRepetitionWatcher(options: StopOnRepeatOptions = {}): RepetitionWatcher {
  let checkedLength = 0;
  return {
    check(text, stablePrefix) {
      const known = Math.min(checkedLength, stablePrefix);
      const from = known === 0 ? 0 : tokenStartBefore(text, known, LOOKBACK_TOKENS);
      checkedLength = text.length;
      const found = findRepetition(text, from);
      return found ? stopAt(text, found, options) : { text, stopped: false };
    },
  };
}
