// The stored form of an assistant reply: thinking and its end marker, the Markdown answer,
// and an optional metadata comment at the end; telling them apart again, and the answer
// texts other parts of the page read from it.
import { extractThinkBlocks } from './replyDisplay';
import { readAssistantMeta } from './assistantMeta';

const EXACT_MARKER = '\n\n<!-- quorvel:thinking-end -->\n\n';
const LOOSE_MARKER = /\n{1,2}<!-- quorvel:thinking-end -->\n{1,2}/g;

/** Start offsets of the fenced-code regions' insides: [open, close) pairs. */
function fencedRanges(text: string): [number, number][] {
  const ranges: [number, number][] = [];
  let open = -1;
  for (let at = text.indexOf('```'); at >= 0; at = text.indexOf('```', at + 3)) {
    if (open < 0) open = at;
    else {
      ranges.push([open, at + 3]);
      open = -1;
    }
  }
  if (open >= 0) ranges.push([open, text.length]);
  return ranges;
}

const insideFence = (ranges: [number, number][], at: number) =>
  ranges.some(([start, end]) => at >= start && at < end);

function findMarker(body: string): { start: number; end: number } | null {
  const ranges = fencedRanges(body);
  for (
    let at = body.lastIndexOf(EXACT_MARKER);
    at >= 0;
    at = at === 0 ? -1 : body.lastIndexOf(EXACT_MARKER, at - 1)
  ) {
    if (!insideFence(ranges, at)) return { start: at, end: at + EXACT_MARKER.length };
  }
  let found: { start: number; end: number } | null = null;
  for (const m of body.matchAll(LOOSE_MARKER)) {
    if (!insideFence(ranges, m.index)) found = { start: m.index, end: m.index + m[0].length };
  }
  return found;
}

export function splitStoredThinking(content: string): { thinking: string; answer: string } | null {
  const text = content.replace(/\r\n/g, '\n');
  const { thinking: tagThinking, body } = extractThinkBlocks(text);
  const marker = findMarker(body);
  let markerThinking = '';
  let answer = body;
  if (marker) {
    markerThinking = body.slice(0, marker.start).trim();
    answer = body.slice(marker.end);
  }
  const thinking = [tagThinking, markerThinking].filter((part) => part !== '').join('\n\n');
  if (thinking === '') return null;
  return { thinking, answer };
}

export function answerWithoutThinking(content: string): string {
  const split = splitStoredThinking(content);
  if (!split || split.thinking === '') return content;
  return split.answer.trim();
}

export function historyAnswerText(content: string): string {
  const { body } = readAssistantMeta(content);
  const answer = answerWithoutThinking(body).trim();
  return answer === '' ? body : answer;
}

export function assistantAnswerText(content: string): string {
  const { body } = readAssistantMeta(content);
  const answer = answerWithoutThinking(body).trim();
  if (answer !== '') return answer;
  return extractThinkBlocks(body).body.trim();
}

export function isErrorReply(content: string): boolean {
  if (readAssistantMeta(content).meta.guardBlock) return false;
  return assistantAnswerText(content).startsWith('**Error**');
}

export function usableAnswerText(content: string): string | null {
  if (readAssistantMeta(content).meta.guardBlock) return null;
  const answer = assistantAnswerText(content);
  if (answer === '' || answer.startsWith('**Error**')) return null;
  return answer;
}
