// The two readers of a local model server's streamed reply: Ollama's newline-delimited JSON
// and the OpenAI-style server-sent events. Both feed the reply's display text (thinking, the
// thinking-end marker, the answer), stop a reply that loops, add the length notice, and end
// with the reply's text, finish reason and tool calls.
import { outputLimitNotice, type AppLocale } from '@/locales/i18n';
import { GuardBlockedError, OpenAiContentFilterError } from '../guard/guardErrors';
import {
  applyDelta,
  composeDisplayText,
  createReplyDisplayState,
  listToolCalls,
  type ReplyDisplayState,
  type ToolCall,
} from '../reply/replyDisplay';
import { createRepetitionWatcher, hasLengthNotice } from '../stopOnRepeat';

export interface LocalReplyResult {
  text: string;
  finishReason?: string;
  toolCalls: ToolCall[];
}

export interface LocalReaderOptions {
  onDelta?(display: string): void;
  locale?: AppLocale;
  accountTier?: 'free' | 'pro';
  signal?: AbortSignal;
}

export class LocalStreamEmptyError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'LocalStreamEmptyError';
  }
}

function abortError(): Error {
  const error = new Error('Aborted');
  error.name = 'AbortError';
  return error;
}

/** Whole lines of the arriving text (a carriage return before a line feed is dropped). */
async function* linesOf(
  chunks: AsyncIterable<string>,
  signal: AbortSignal | undefined,
  rest: { text: string },
): AsyncIterable<string> {
  let buffer = '';
  for await (const chunk of chunks) {
    if (signal?.aborted) throw abortError();
    buffer += chunk;
    let at = buffer.indexOf('\n');
    let start = 0;
    while (at >= 0) {
      const line = buffer.slice(start, at);
      yield line.endsWith('\r') ? line.slice(0, -1) : line;
      start = at + 1;
      at = buffer.indexOf('\n', start);
    }
    buffer = buffer.slice(start);
  }
  rest.text = buffer;
}

function parseObject(line: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(line);
    return value && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

function contentText(content: unknown): string {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content
    .map((part) => {
      if (typeof part === 'string') return part;
      if (part && typeof part === 'object' && (part as { type?: unknown }).type === 'text') {
        const text = (part as { text?: unknown }).text;
        return typeof text === 'string' ? text : '';
      }
      return '';
    })
    .join('');
}

/** Shared end of both readers: repetition stop, length notice and the display handed on. */
class ReplyText {
  readonly state: ReplyDisplayState;
  private shown = '';
  private readonly watcher;
  private stablePrefix = 0;
  stopped = false;

  constructor(
    private readonly options: LocalReaderOptions,
    transport: string,
    withTools: boolean,
  ) {
    this.state = createReplyDisplayState(withTools);
    this.watcher = createRepetitionWatcher({
      transport,
      locale: options.locale,
      accountTier: options.accountTier,
    });
  }

  get display(): string {
    return composeDisplayText(this.state.thinking, this.state.answer);
  }

  /** After new text: cut a looping answer, else hand a changed display on. */
  update(): void {
    const checked = this.watcher.check(this.state.answer, this.stablePrefix);
    this.stablePrefix = this.state.answer.length;
    if (checked.stopped) {
      this.state.answer = checked.text;
      this.stopped = true;
    }
    this.hand();
  }

  hand(): void {
    const display = this.display;
    if (display === this.shown) return;
    this.shown = display;
    this.options.onDelta?.(display);
  }

  lengthNotice(): void {
    if (this.state.finishReason !== 'length' || hasLengthNotice(this.state.answer)) return;
    this.state.answer += outputLimitNotice(this.options.locale);
    this.hand();
  }
}

function ollamaLine(line: string, reply: ReplyText): void {
  if (line.trim() === '') return;
  const record = parseObject(line);
  if (!record) return;
  if (record.done === true && typeof record.done_reason === 'string')
    reply.state.finishReason = record.done_reason;
  if (typeof record.error === 'string') {
    if (record.error === 'guard_blocked') throw new GuardBlockedError('stream');
    throw new Error(record.error);
  }
  const message = record.message as Record<string, unknown> | undefined;
  if (message && typeof message === 'object') {
    if (typeof message.thinking === 'string') reply.state.thinking += message.thinking;
    reply.state.answer += contentText(message.content);
  }
  if (record.done === true && record.done_reason === 'content_filter')
    throw new OpenAiContentFilterError('stream');
}

export async function readOllamaStream(
  chunks: AsyncIterable<string>,
  input: { baseUrl: string; model: string },
  options: LocalReaderOptions = {},
): Promise<LocalReplyResult> {
  const reply = new ReplyText(options, 'ollama', false);
  const rest = { text: '' };
  for await (const line of linesOf(chunks, options.signal, rest)) {
    ollamaLine(line, reply);
    reply.update();
    if (reply.stopped) {
      return {
        text: reply.display.trim(),
        finishReason: reply.state.finishReason ?? 'stop',
        toolCalls: [],
      };
    }
  }
  if (rest.text.trim() !== '') {
    try {
      ollamaLine(rest.text, reply);
      reply.update();
    } catch {
      // a broken last line changes nothing
    }
  }
  reply.lengthNotice();
  const display = reply.display;
  if (display.trim() === '') {
    throw new LocalStreamEmptyError(
      `Empty assistant stream from ${input.baseUrl}/api/chat (model "${input.model}"). ` +
        'Check that this build has the chat address embedded, that the model server allows ' +
        "posts from the app's origin, and that inbound TCP port 11434 is open in the firewall.",
    );
  }
  return { text: display.trim(), finishReason: reply.state.finishReason, toolCalls: [] };
}

function openAiLine(line: string, reply: ReplyText): void {
  const trimmed = line.trim();
  if (!trimmed.startsWith('data:')) return;
  const data = trimmed.slice(5).trim();
  if (data === '' || data === '[DONE]') return;
  const record = parseObject(data);
  if (!record || !Array.isArray(record.choices)) return;
  const choice = record.choices[0] as Record<string, unknown> | undefined;
  if (!choice || typeof choice !== 'object') return;
  const reason = choice.finish_reason;
  if (typeof reason === 'string' && reason !== 'null' && reason.trim() !== '')
    reply.state.finishReason = reason;
  try {
    applyDelta(choice.delta as Record<string, unknown> | undefined, reply.state);
  } catch {
    // a delta that does not apply is skipped
  }
  if (reason === 'content_filter') throw new OpenAiContentFilterError('stream');
}

export async function readOpenAiStream(
  chunks: AsyncIterable<string>,
  input: { url: string; model: string },
  options: LocalReaderOptions = {},
): Promise<LocalReplyResult> {
  const reply = new ReplyText(options, 'vllm', true);
  const rest = { text: '' };
  const toolCalls = () => listToolCalls(reply.state.toolAcc!);
  const lines = linesOf(chunks, options.signal, rest);
  for await (const line of lines) {
    openAiLine(line, reply);
    reply.update();
    if (reply.stopped) {
      return {
        text: reply.display.trim(),
        finishReason: reply.state.finishReason ?? 'stop',
        toolCalls: toolCalls(),
      };
    }
  }
  if (rest.text.trim() !== '') {
    openAiLine(rest.text, reply);
    reply.update();
  }
  reply.lengthNotice();
  const display = reply.display;
  const calls = toolCalls();
  if (display.trim() === '' && calls.length === 0) {
    throw new LocalStreamEmptyError(
      `Empty assistant stream from ${input.url} (model "${input.model}").`,
    );
  }
  return { text: display.trim(), finishReason: reply.state.finishReason, toolCalls: calls };
}
