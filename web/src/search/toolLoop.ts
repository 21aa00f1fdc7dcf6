// The bounded loop of model rounds and tool executions of one reply. The caller hands in a
// function that streams one model round (the loop knows nothing of transports) and the
// execution context of the turn; each tool call is routed to web search, page fetch or an
// MCP tool, and its result goes back to the model as a tool message.
import { sendDebugBeacon } from '@/diagnostics/developerTrace';
import { redact_search_text } from './redaction';
import type { SearchHit } from './searchHits';
import { run_web_search_tool, type QueryProgress } from './searchProviders';
import type { SearchSettings } from './searchSettings';
import { run_fetch_url_tool, type UrlFetchProgress } from './urlFetch';
import { isoDay, repair_query_day, type ChatMessage, type ToolCall } from './webToolGuidance';

export interface FunctionTool {
  type: 'function';
  function: { name: string; description: string; parameters: Record<string, unknown> };
}

export interface ToolResult {
  tool_call_id: string;
  name: string;
  content: string;
}

export interface CallCounter {
  n: number;
  max: number;
}

export type PreviewChoice = 'proceed' | 'skip_search' | 'edit_message';

export interface QueriesPreviewRequest {
  queries: string[];
  tier: 'expert' | 'research';
  userTextPreview: string;
  prepFailed?: boolean;
  prepFailureReason?: string;
  prepFailureDetail?: string;
}

export type QueriesPreviewPrompt = (request: QueriesPreviewRequest) => Promise<PreviewChoice>;

export interface ToolExecuteContext {
  settings: SearchSettings;
  preferClientSearch: boolean;
  allowPrivateFetch: boolean;
  research: boolean;
  signal?: AbortSignal;
  onQueryProgress?: (entries: QueryProgress[]) => void;
  onUrlFetchProgress?: (entries: UrlFetchProgress[]) => void;
  collectedHits: SearchHit[];
  webSearchCount: CallCounter;
  fetchUrlCount: CallCounter;
  mcpCallCount: CallCounter;
  mcpEnabledServerIds?: string[];
  mcpWriteServerIds?: string[];
  onMcpStatus?: (label: string) => void;
  /** Runs an "mcp__…" call (the MCP connectors provide it); without it such calls are unknown. */
  executeMcpToolCall?: (call: ToolCall, ctx: ToolExecuteContext) => Promise<ToolResult>;
  queriesPreviewPrompt?: QueriesPreviewPrompt;
  userTextForPreview?: string;
  previewTier?: 'expert' | 'research';
  /** The clock of the day repair (tests pin it). */
  now?: () => Date;
}

export interface StreamRound {
  text: string;
  finishReason?: string;
  toolCalls?: ToolCall[];
}

export type ToolChoice = 'auto' | 'required' | 'none' | undefined;

export interface ToolLoopRequest {
  messages: readonly ChatMessage[];
  tools: readonly FunctionTool[];
  maxRounds?: number;
  tool_choice?: ToolChoice;
  streamOnce: (messages: ChatMessage[], toolChoice: ToolChoice) => Promise<StreamRound>;
  signal?: AbortSignal;
  executeCtx: ToolExecuteContext;
}

export interface ToolLoopResult {
  text: string;
  finishReason?: string;
  rounds: number;
  hits: SearchHit[];
  messages: ChatMessage[];
}

export const MAX_ROUNDS_STOP_TEXT =
  'Stopped: reached the maximum number of tool rounds for this turn. Please ask again with a narrower question.';

/** Call limits of the main model's turn; the agent research worker uses smaller ones. */
export const MAIN_MODEL_LIMITS = { rounds: 6, webSearch: 6, fetchUrl: 8 } as const;

export class MainModelToolPreviewEditMessageError extends Error {
  constructor() {
    super('preview_edit_message');
    this.name = 'MainModelToolPreviewEditMessageError';
  }
}

export class MainModelToolPreviewPromptMissingError extends Error {
  constructor() {
    super('preview_prompt_missing');
    this.name = 'MainModelToolPreviewPromptMissingError';
  }
}

function abortError(): Error {
  const error = new Error('Aborted');
  error.name = 'AbortError';
  return error;
}

function throwIfAborted(signal?: AbortSignal): void {
  if (signal?.aborted) throw abortError();
}

// ---- tool definitions -------------------------------------------------------------------

export function make_web_tools(options: { research: boolean }): FunctionTool[] {
  const tools: FunctionTool[] = [
    {
      type: 'function',
      function: {
        name: 'web_search',
        description: options.research
          ? 'Live web search executed by Quorvel on the client (you do have internet via this tool). Prefer primary, academic, or official sources. Call again with refined queries if needed.'
          : 'Live web search executed by Quorvel on the client (you do have internet via this tool). Prefer focused queries. Call again if you need more coverage.',
        parameters: {
          type: 'object',
          properties: {
            query: {
              type: 'string',
              description: 'Search query string (will be PII-redacted before the provider call).',
            },
            count: {
              type: 'integer',
              description: 'Optional max hits to return (1–10).',
              minimum: 1,
              maximum: 10,
            },
          },
          required: ['query'],
          additionalProperties: false,
        },
      },
    },
  ];
  if (options.research)
    tools.push({
      type: 'function',
      function: {
        name: 'fetch_url',
        description:
          'Fetch a public http(s) page via Quorvel’s client (live network). Return extracted text for evidence. Use after search to read primary sources.',
        parameters: {
          type: 'object',
          properties: {
            url: { type: 'string', description: 'Absolute http or https URL to fetch.' },
          },
          required: ['url'],
          additionalProperties: false,
        },
      },
    });
  return tools;
}

export function main_model_tools_enabled(input: {
  searchOn: boolean;
  modelId?: string | null;
}): boolean {
  const id = (input.modelId ?? '').trim();
  if (!input.searchOn || !id) return false;
  const family = id.split('@')[0]!.trim();
  return !/embedding/i.test(family);
}

const WEB_TOOL_NAMES = new Set(['web_search', 'fetch_url']);

export function default_tool_choice(tools: readonly FunctionTool[]): ToolChoice {
  if (tools.length === 0) return undefined;
  if (tools.some((tool) => WEB_TOOL_NAMES.has(tool.function.name))) return undefined;
  return 'auto';
}

const GREETINGS = new Set([
  'hi',
  'hello',
  'hey',
  'yo',
  'sup',
  'hola',
  'bonjour',
  '你好',
  '您好',
  '嗨',
  '哈喽',
  '早',
  '早上好',
  '下午好',
  '晚上好',
  '早安',
  '午安',
  '晚安',
  'hi there',
  'hey there',
]);

export function is_greeting_only(text: string): boolean {
  const trimmed = text.trim();
  if (trimmed.length < 1 || trimmed.length > 48) return false;
  const core = trimmed
    .replace(/[!?？！。．.…]+$/u, '')
    .trim()
    .toLowerCase();
  return GREETINGS.has(core) || /^good (morning|afternoon|evening|day)$/.test(core);
}

export function round_tool_choice(
  round: number,
  toolChoice: ToolChoice,
  userText: string,
): ToolChoice {
  if (toolChoice) return toolChoice;
  if (round === 1) return is_greeting_only(userText) ? 'auto' : 'required';
  return 'auto';
}

// ---- execution --------------------------------------------------------------------------

function result(id: string, name: string, content: unknown): ToolResult {
  return {
    tool_call_id: id,
    name,
    content: typeof content === 'string' ? content : JSON.stringify(content),
  };
}

export function skipped_search_result(
  call: ToolCall,
  code: 'greeting_no_search' | 'user_skipped_search' = 'user_skipped_search',
): ToolResult {
  const detail =
    code === 'greeting_no_search'
      ? 'User sent a greeting only. Do not search the web; reply with a short normal hello.'
      : 'User declined to send these search terms to the search engine.';
  return result(call.id || 'call_unknown', 'web_search', { error: code, detail });
}

const MCP_NAME = /^mcp__[A-Za-z0-9][A-Za-z0-9_-]*?__./;

export async function execute_tool_call(
  call: ToolCall,
  ctx: ToolExecuteContext,
): Promise<ToolResult> {
  const name = (call.function?.name ?? '').trim();
  const id = call.id || 'call_unknown';
  if (MCP_NAME.test(name) && ctx.executeMcpToolCall) return ctx.executeMcpToolCall(call, ctx);
  if (!WEB_TOOL_NAMES.has(name))
    return result(id, name || 'unknown', { error: 'unknown_tool', name });
  let args: Record<string, unknown>;
  try {
    const parsed = JSON.parse(call.function?.arguments ?? '{}') as unknown;
    args =
      typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)
        ? (parsed as Record<string, unknown>)
        : {};
  } catch {
    return result(id, name, { error: 'invalid_arguments_json' });
  }
  if (name === 'web_search') {
    const counter = ctx.webSearchCount;
    if (counter.n >= counter.max)
      return result(id, name, { error: 'web_search_cap_exceeded', max: counter.max });
    counter.n += 1;
    const raw = typeof args.query === 'string' ? args.query : '';
    const query = repair_query_day(raw, ctx.now?.() ?? new Date());
    if (query !== raw)
      sendDebugBeacon(
        'K',
        'execute-tool-call',
        'web_search',
        'repaired web_search query day truncation',
        { rawQuery: raw.slice(0, 160), query: query.slice(0, 160) },
      );
    const searched = await run_web_search_tool(
      { query, count: typeof args.count === 'number' ? args.count : undefined },
      {
        settings: ctx.settings,
        preferClient: ctx.preferClientSearch,
        signal: ctx.signal,
        onQueryProgress: ctx.onQueryProgress,
      },
    );
    const shift = ctx.collectedHits.length;
    for (const hit of searched.hits)
      ctx.collectedHits.push({ ...hit, refIndex: (hit.refIndex ?? 0) + shift });
    return result(id, name, searched.content);
  }
  if (!ctx.research)
    return result(id, name, {
      error: 'fetch_url_requires_research',
      detail: 'Full-page fetch is available only in Research depth.',
    });
  const counter = ctx.fetchUrlCount;
  if (counter.n >= counter.max)
    return result(id, name, { error: 'fetch_url_cap_exceeded', max: counter.max });
  counter.n += 1;
  const fetched = await run_fetch_url_tool(
    { url: typeof args.url === 'string' ? args.url : '' },
    {
      signal: ctx.signal,
      allowPrivateFetch: ctx.allowPrivateFetch,
      research: ctx.research,
      onUrlFetchProgress: ctx.onUrlFetchProgress,
    },
  );
  return result(id, name, fetched.content);
}

/** The user text trimmed and cut to 280 characters for the preview dialog. */
export function userTextPreview(text: string): string {
  const trimmed = text.trim();
  return trimmed.length > 280 ? `${trimmed.slice(0, 279)}…` : trimmed;
}

export async function confirmWebSearchQueriesBeforeProvider(
  toolCalls: readonly ToolCall[],
  options: {
    previewEnabled: boolean;
    queriesPreviewPrompt?: QueriesPreviewPrompt;
    userText: string;
    tier: 'expert' | 'research';
    signal?: AbortSignal;
    now?: Date;
  },
): Promise<'proceed' | 'skip_search'> {
  if (is_greeting_only(options.userText)) return 'skip_search';
  if (!options.previewEnabled) return 'proceed';
  const queries: string[] = [];
  const rawQueries: string[] = [];
  for (const call of toolCalls) {
    if (call.function?.name?.trim() !== 'web_search') continue;
    try {
      const args = JSON.parse(call.function.arguments ?? '{}') as { query?: unknown };
      if (typeof args?.query !== 'string') continue;
      const raw = redact_search_text(args.query).trim();
      if (!raw) continue;
      rawQueries.push(raw);
      queries.push(repair_query_day(raw, options.now ?? new Date()));
    } catch {
      // unreadable arguments are answered by the executor
    }
  }
  if (queries.length === 0) return 'proceed';
  throwIfAborted(options.signal);
  if (!options.queriesPreviewPrompt) throw new MainModelToolPreviewPromptMissingError();
  const choice = await options.queriesPreviewPrompt({
    queries,
    tier: options.tier,
    userTextPreview: userTextPreview(options.userText),
  });
  const today = options.now ?? new Date();
  sendDebugBeacon(
    'L',
    'preview-web-search',
    'confirmWebSearchQueriesBeforeProvider',
    'Ask-before-Search queries vs client calendar',
    {
      clientYmd: isoDay(today),
      dayOfMonth: today.getDate(),
      rawQueries,
      queries,
      repaired: queries.some((query, i) => query !== rawQueries[i]),
      tier: options.tier,
      userTextPreview: userTextPreview(options.userText),
      choice,
    },
  );
  throwIfAborted(options.signal);
  if (choice === 'edit_message') throw new MainModelToolPreviewEditMessageError();
  return choice === 'skip_search' ? 'skip_search' : 'proceed';
}

export async function run_tool_loop(request: ToolLoopRequest): Promise<ToolLoopResult> {
  const { executeCtx: ctx, signal } = request;
  const maxRounds = request.maxRounds ?? MAIN_MODEL_LIMITS.rounds;
  const messages: ChatMessage[] = [...request.messages];
  const userText = ctx.userTextForPreview ?? '';
  let round = 0;
  let last: StreamRound = { text: '', toolCalls: [] };
  let sticky: 'proceed' | 'skip_search' | null = null;
  while (round < maxRounds) {
    throwIfAborted(signal);
    round += 1;
    last = await request.streamOnce(
      messages,
      round_tool_choice(round, request.tool_choice, userText),
    );
    throwIfAborted(signal);
    const calls = last.toolCalls ?? [];
    if (calls.length === 0)
      return {
        text: last.text,
        finishReason: last.finishReason,
        rounds: round,
        hits: ctx.collectedHits,
        messages,
      };
    messages.push({ role: 'assistant', content: last.text ?? '', tool_calls: calls });
    let choice: 'proceed' | 'skip_search' | null = sticky;
    if (!choice) {
      const previewEnabled = ctx.settings.previewSearchQueriesBeforeRun;
      choice = await confirmWebSearchQueriesBeforeProvider(calls, {
        previewEnabled,
        queriesPreviewPrompt: ctx.queriesPreviewPrompt,
        userText,
        tier: ctx.previewTier ?? (ctx.research ? 'research' : 'expert'),
        signal,
        now: ctx.now?.(),
      });
      const hasSearch = calls.some((call) => call.function?.name?.trim() === 'web_search');
      if ((previewEnabled && hasSearch) || is_greeting_only(userText)) sticky = choice;
    }
    for (const call of calls) {
      throwIfAborted(signal);
      const toolResult =
        choice === 'skip_search' && call.function?.name?.trim() === 'web_search'
          ? skipped_search_result(
              call,
              is_greeting_only(userText) ? 'greeting_no_search' : 'user_skipped_search',
            )
          : await execute_tool_call(call, ctx);
      messages.push({
        role: 'tool',
        content: toolResult.content,
        tool_call_id: toolResult.tool_call_id,
        name: toolResult.name,
      });
    }
  }
  return {
    text: last.text || MAX_ROUNDS_STOP_TEXT,
    finishReason: last.finishReason ?? 'tool_calls',
    rounds: round,
    hits: ctx.collectedHits,
    messages,
  };
}

/** A fresh execution context for one turn (counters and collected hits start empty). */
export function createToolExecuteContext(
  base: Omit<
    ToolExecuteContext,
    'collectedHits' | 'webSearchCount' | 'fetchUrlCount' | 'mcpCallCount'
  > & {
    limits?: { webSearch?: number; fetchUrl?: number; mcp?: number };
  },
): ToolExecuteContext {
  const { limits, ...rest } = base;
  return {
    ...rest,
    collectedHits: [],
    webSearchCount: { n: 0, max: limits?.webSearch ?? MAIN_MODEL_LIMITS.webSearch },
    fetchUrlCount: { n: 0, max: limits?.fetchUrl ?? MAIN_MODEL_LIMITS.fetchUrl },
    mcpCallCount: { n: 0, max: limits?.mcp ?? 100 },
  };
}
