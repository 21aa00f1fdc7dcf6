// Turning the pieces of a model reply into the one display text the chat shows and stores:
// OpenAI-style delta objects (possibly split across pieces or run together) accumulate
// thinking, answer and tool calls; engines that send plain text get the think-tag fallback.
// Pieces are appended, never re-joined, so the cost of a piece does not grow with the reply.
import { THINKING_END_MARKER } from './thinkingMarker';

export { THINKING_END_MARKER };

export interface ToolCallSlot {
  id: string;
  name: string;
  arguments: string;
}

export interface ToolCall {
  id: string;
  type: 'function';
  function: { name: string; arguments: string };
}

export interface ReplyDisplayState {
  thinking: string;
  answer: string;
  structuredRest: string;
  legacyAcc: string;
  finishReason?: string;
  /** Absent for callers that take no tool calls. */
  toolAcc?: Map<number, ToolCallSlot>;
}

export interface DeltaObject {
  type: 'openai_delta';
  choices: { delta?: Record<string, unknown>; finish_reason?: string | null }[];
}

export function createReplyDisplayState(withToolCalls = true): ReplyDisplayState {
  const state: ReplyDisplayState = { thinking: '', answer: '', structuredRest: '', legacyAcc: '' };
  if (withToolCalls) state.toolAcc = new Map();
  return state;
}

// Half of a surrogate pair with no other half: a JSON escape such as "\ud800" in a delta.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** The text with every lone surrogate replaced by U+FFFD: a text that cannot be encoded must
 * never reach the screen, the store or the host. The accumulated state keeps the raw halves,
 * so a pair split over two deltas comes out whole once its second half arrives. */
export function wellFormedText(text: string): string {
  return text.replace(LONE_SURROGATE, '\uFFFD');
}

export function composeDisplayText(thinking: string, answer: string): string {
  if (thinking !== '' && answer !== '')
    return wellFormedText(thinking + THINKING_END_MARKER + answer);
  if (thinking !== '') return wellFormedText(thinking + THINKING_END_MARKER);
  return wellFormedText(answer);
}

const THINK_BLOCK = /<(think|redacted_thinking)>([\s\S]*?)<\/(?:think|redacted_thinking)>/gi;

/** Takes out the think-tag blocks: their trimmed inner texts and what remains. */
export function extractThinkBlocks(text: string): { thinking: string; body: string } {
  const parts: string[] = [];
  const body = text.replace(THINK_BLOCK, (_whole, _tag: string, inner: string) => {
    const trimmed = inner.trim();
    if (trimmed !== '') parts.push(trimmed);
    return '';
  });
  return { thinking: parts.join('\n\n'), body };
}

export function splitThinkTags(text: string): string {
  const trimmedEnd = text.trimEnd();
  if (trimmedEnd === '' || trimmedEnd.includes('quorvel:thinking-end')) return text;
  const { thinking, body } = extractThinkBlocks(trimmedEnd);
  if (thinking === '') return text;
  if (body.trim() !== '') return thinking + THINKING_END_MARKER + body;
  return thinking + THINKING_END_MARKER;
}

export function listToolCalls(toolAcc: Map<number, ToolCallSlot>): ToolCall[] {
  const indexes = [...toolAcc.keys()].sort((a, b) => a - b);
  const calls: ToolCall[] = [];
  indexes.forEach((index, position) => {
    const slot = toolAcc.get(index)!;
    const name = slot.name === '' ? 'unknown' : slot.name;
    const args = slot.arguments === '' ? '{}' : slot.arguments;
    if (name === 'unknown' && args === '{}') return;
    calls.push({
      id: slot.id === '' ? `call_${index}_${position}` : slot.id,
      type: 'function',
      function: { name, arguments: args },
    });
  });
  return calls;
}

const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';

export function applyDelta(
  delta: Record<string, unknown> | undefined,
  state: ReplyDisplayState,
): string {
  if (delta) {
    const reasoning = nonEmptyText(delta.reasoning)
      ? delta.reasoning
      : nonEmptyText(delta.reasoning_content)
        ? delta.reasoning_content
        : '';
    if (reasoning !== '') state.thinking += reasoning;
    if (nonEmptyText(delta.content)) state.answer += delta.content;
    if (state.toolAcc && Array.isArray(delta.tool_calls)) {
      for (const entry of delta.tool_calls as Record<string, unknown>[]) {
        if (!entry || typeof entry !== 'object') continue;
        const raw = entry.index;
        const index = typeof raw === 'number' && Number.isFinite(raw) && raw >= 0 ? raw : 0;
        let slot = state.toolAcc.get(index);
        if (!slot) {
          slot = { id: '', name: '', arguments: '' };
          state.toolAcc.set(index, slot);
        }
        if (nonEmptyText(entry.id)) slot.id = entry.id;
        const fn = entry.function as Record<string, unknown> | undefined;
        if (fn && nonEmptyText(fn.name)) slot.name += fn.name;
        if (fn && nonEmptyText(fn.arguments)) slot.arguments += fn.arguments;
      }
    }
  }
  return composeDisplayText(state.thinking, state.answer);
}

interface SplitResult {
  objects: DeltaObject[];
  rest: string;
  legacy: boolean;
}

/** End of the JSON object starting at `start` (index after its "}"), or -1 when unclosed. */
function objectEnd(text: string, start: number): number {
  let depth = 0;
  let inString = false;
  for (let i = start; i < text.length; i += 1) {
    const ch = text[i];
    if (inString) {
      if (ch === '\\') i += 1;
      else if (ch === '"') inString = false;
      continue;
    }
    if (ch === '"') inString = true;
    else if (ch === '{') depth += 1;
    else if (ch === '}') {
      depth -= 1;
      if (depth === 0) return i + 1;
    }
  }
  return -1;
}

function readDeltaObject(text: string): DeltaObject | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  if (
    record.type !== 'openai_delta' ||
    !Array.isArray(record.choices) ||
    record.choices.length === 0
  ) {
    return null;
  }
  return value as DeltaObject;
}

export function splitDeltaObjects(text: string): SplitResult {
  const objects: DeltaObject[] = [];
  let at = 0;
  for (;;) {
    while (at < text.length && /\s/.test(text[at]!)) at += 1;
    if (at >= text.length) return { objects, rest: '', legacy: false };
    if (text[at] !== '{') return { objects, rest: '', legacy: objects.length === 0 };
    const end = objectEnd(text, at);
    if (end < 0) return { objects, rest: text.slice(at), legacy: false };
    const object = readDeltaObject(text.slice(at, end));
    if (!object) return { objects, rest: '', legacy: objects.length === 0 };
    objects.push(object);
    at = end;
  }
}

function finishReasonOf(object: DeltaObject): string | undefined {
  const reason = object.choices[0]?.finish_reason;
  if (typeof reason !== 'string') return undefined;
  const trimmed = reason.trim();
  return trimmed === '' || trimmed === 'null' ? undefined : reason;
}

export interface AppliedText {
  display: string;
  finishReason?: string;
  toolCalls?: ToolCall[];
}

export function applyDecryptedText(piece: string, state: ReplyDisplayState): AppliedText {
  const split = splitDeltaObjects(state.structuredRest + piece);
  if (!split.legacy) {
    state.structuredRest = split.rest;
    let display = composeDisplayText(state.thinking, state.answer);
    for (const object of split.objects) {
      const reason = finishReasonOf(object);
      if (reason !== undefined) state.finishReason = reason;
      display = applyDelta(object.choices[0]?.delta, state);
    }
    const holdsSomething =
      state.thinking !== '' || state.answer !== '' || (state.toolAcc?.size ?? 0) > 0;
    if (split.objects.length > 0 || split.rest !== '' || holdsSomething) {
      const result: AppliedText = { display, finishReason: state.finishReason };
      if (state.toolAcc) result.toolCalls = listToolCalls(state.toolAcc);
      return result;
    }
  }
  state.structuredRest = '';
  state.legacyAcc += piece;
  return {
    display: wellFormedText(splitThinkTags(state.legacyAcc)),
    finishReason: state.finishReason,
  };
}

const LOOSE_MARKER = /\r?\n(?:\r?\n)?<!-- quorvel:thinking-end -->(?:\r?\n){1,2}/g;

/** Puts every thinking-end marker into its exact form (two line feeds on each side). */
export function normalizeThinkingMarker(text: string): string {
  return text.replace(LOOSE_MARKER, THINKING_END_MARKER);
}
