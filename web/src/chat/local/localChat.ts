// The local model route: a chat reply streamed from a model server on this machine or the
// local network (Ollama's "/api/chat", or for vLLM the OpenAI-style "/v1/chat/completions"),
// the one-shot task-model call, and the server's model list. Refusals, HTTP failures and
// unreachable servers become the route's own error texts.
import { usesHostedApi } from '@/gateway/apiBase';
import { plainCause } from '@/kit/plainCause';
import type { AppLocale } from '@/locales/i18n';
import { GuardBlockedError, type GuardPhase } from '../guard/guardErrors';
import { completeHostedTaskModelViaKiv } from '../hostedTaskModel';
import {
  defaultMaxTokens,
  toWireMessage,
  type ModelMessage,
  type SamplingOptions,
} from '@/channel/kivChatRequest';
import type { JsonObject, JsonValue } from '@/channel/kivEnvelope';
import { parseOpenAiModelList, type ModelCatalog } from '../models/modelCatalog';
import { isVisionRejection, learnNoVision } from '../models/visionSupport';
import { isLocalEndpointUrl, withoutTrailingSlashes } from './localEndpoints';
import { localHttp, NoResponseBodyError, readAll, type LocalHttp } from './localHttp';
import { readOllamaStream, readOpenAiStream, type LocalReplyResult } from './localStreamReaders';

export const LOCAL_WITH_REMOTE_ENDPOINT =
  'Local inference was requested with a non-local endpoint. Configure or start a Local endpoint, or explicitly switch to Confidential (KIV).';
export const HOSTED_CHAT_KIV_ONLY =
  'Hosted chat uses KIV only. Enable confidential mode and connect an attested engine.';
export const HOSTED_MODELS_KIV_ONLY =
  'Hosted chat uses KIV engines only. Select a confidential engine in Settings — plain /v1/chat/completions is not available.';
export const HOSTED_TASK_MODEL_KIV_ONLY =
  'Hosted task model uses KIV only. Enable confidential mode, verify attestation, and connect an attested engine.';

let hostedApiCheck: () => boolean = usesHostedApi;

/** Tests only: replaces the hosted-API check. */
export function setLocalRouteHostedCheckForTests(check: (() => boolean) | null): void {
  hostedApiCheck = check ?? usesHostedApi;
}

function checkLocalPreference(preferLocal: boolean, baseUrl: string): void {
  if (preferLocal && !isLocalEndpointUrl(baseUrl)) throw new Error(LOCAL_WITH_REMOTE_ENDPOINT);
}

/** A 403 guard refusal of the server, or nothing. */
function guardTest(status: number, body: string, streamCheck: boolean): void {
  if (status !== 403) return;
  let parsed: { error?: unknown; phase?: unknown; riskLevel?: unknown; categories?: unknown };
  try {
    parsed = JSON.parse(body) as typeof parsed;
  } catch {
    return;
  }
  if (!parsed || parsed.error !== 'guard_blocked') return;
  const phase: GuardPhase = parsed.phase === 'stream' || streamCheck ? 'stream' : 'prompt';
  throw new GuardBlockedError(phase, {
    riskLevel: typeof parsed.riskLevel === 'string' ? parsed.riskLevel : null,
    categories: Array.isArray(parsed.categories)
      ? parsed.categories.filter((c): c is string => typeof c === 'string')
      : [],
  });
}

const NETWORK_FAILURE = /fetch|failed to fetch|load failed|network/i;

function isNetworkFailure(error: unknown): error is Error {
  return (
    error instanceof TypeError && NETWORK_FAILURE.test(error.message) && error.name !== 'AbortError'
  );
}

/** A network-level failure as the route's reachability error; other failures pass unchanged. */
export function reachabilityError(operation: string, url: string, error: unknown): unknown {
  if (!isNetworkFailure(error)) return error;
  return new Error(
    `${operation}: cannot reach ${url} (${error.message}). Check that the model server is running, ` +
      'that it listens on all interfaces (port 11434) when reached over the network, that the ' +
      'firewall lets TCP 11434 in, and that the chat address points to the machine that runs it.',
  );
}

export function openAiChatUrl(base: string): string {
  const trimmed = withoutTrailingSlashes(base);
  return trimmed.endsWith('/v1') ? `${trimmed}/chat/completions` : `${trimmed}/v1/chat/completions`;
}

export function openAiModelsUrl(base: string): string {
  const trimmed = withoutTrailingSlashes(base);
  return trimmed.endsWith('/v1') ? `${trimmed}/models` : `${trimmed}/v1/models`;
}

function clampPenalty(value: number): number {
  return Number.isFinite(value) ? Math.min(2, Math.max(0, value)) : 0;
}

/** Ollama's message: the text, and the pictures as base64 in `images`. */
function ollamaMessage(message: ModelMessage): JsonObject {
  const wire = toWireMessage({ ...message, images: undefined });
  if (Array.isArray(wire.content)) {
    wire.content = (wire.content as JsonValue[])
      .map((part) =>
        part && typeof part === 'object' && !Array.isArray(part) && typeof part.text === 'string'
          ? part.text
          : typeof part === 'string'
            ? part
            : '',
      )
      .join('');
  }
  if (message.images && message.images.length > 0)
    wire.images = message.images.map((image) => image.base64);
  return wire;
}

export function ollamaChatBody(input: {
  model: string;
  messages: ModelMessage[];
  stream: boolean;
  maxTokens?: number | null;
}): JsonObject {
  const body: JsonObject = {
    model: input.model,
    messages: input.messages.map(ollamaMessage),
    stream: input.stream,
  };
  if (typeof input.maxTokens === 'number') body.options = { num_predict: input.maxTokens };
  return body;
}

export function openAiChatBody(input: {
  model: string;
  messages: ModelMessage[];
  maxTokens?: number | null;
  tools?: JsonValue[];
  toolChoice?: string;
  sampling?: SamplingOptions;
  enableThinking: boolean;
}): JsonObject {
  const body: JsonObject = {
    model: input.model,
    messages: input.messages.map(toWireMessage),
    stream: true,
  };
  if (typeof input.maxTokens === 'number') body.max_tokens = input.maxTokens;
  if (input.tools && input.tools.length > 0) {
    body.tools = input.tools;
    body.tool_choice = input.toolChoice ?? 'auto';
  }
  if (input.sampling?.frequencyPenalty !== undefined)
    body.frequency_penalty = clampPenalty(input.sampling.frequencyPenalty);
  if (input.sampling?.presencePenalty !== undefined)
    body.presence_penalty = clampPenalty(input.sampling.presencePenalty);
  body.extra_body = { chat_template_kwargs: { enable_thinking: input.enableThinking } };
  return body;
}

export interface StreamLocalChatOptions {
  baseUrl: string;
  model: string;
  messages: ModelMessage[];
  signal?: AbortSignal;
  preferLocalOllama: boolean;
  modelProvider: string;
  accountTier?: string;
  onDelta?(display: string): void;
  locale?: AppLocale;
  sampling?: SamplingOptions;
  enableThinking?: boolean;
  tools?: JsonValue[];
  tool_choice?: string;
  /** The output limit; by default the user's setting or the tier's. */
  maxTokens?: number | null;
  /** The key under which a refused picture request is remembered (see `localEndpointKey`). */
  endpointKey?: string;
  http?: LocalHttp;
}

export async function streamLocalChat(options: StreamLocalChatOptions): Promise<LocalReplyResult> {
  const base = withoutTrailingSlashes(options.baseUrl.trim());
  checkLocalPreference(options.preferLocalOllama, base);
  if (!options.preferLocalOllama && hostedApiCheck()) throw new Error(HOSTED_CHAT_KIV_ONLY);
  const http = options.http ?? localHttp();
  const openAi = speaksOpenAiDialect(options.modelProvider);
  const maxTokens =
    options.maxTokens !== undefined ? options.maxTokens : defaultMaxTokens(options.accountTier);
  const url = openAi ? openAiChatUrl(base) : `${base}/api/chat`;
  const body = openAi
    ? openAiChatBody({
        model: options.model,
        messages: options.messages,
        maxTokens,
        tools: options.tools,
        toolChoice: options.tool_choice,
        sampling: options.sampling,
        enableThinking: options.enableThinking ?? false,
      })
    : ollamaChatBody({ model: options.model, messages: options.messages, stream: true, maxTokens });
  const operation = openAi ? 'POST /v1/chat/completions' : 'POST /api/chat';

  let response;
  try {
    response = await http.postStream(url, JSON.stringify(body), options.signal);
  } catch (error) {
    if (error instanceof NoResponseBodyError) throw error;
    throw reachabilityError(operation, url, error);
  }
  if (response.status < 200 || response.status > 299) {
    const text = await readAll(response.textChunks);
    guardTest(response.status, text, false);
    if (isVisionRejection(response.status, text))
      learnNoVision(options.endpointKey ?? base.toLowerCase(), options.model);
    const prefix = http.viaHost ? `POST ${url}` : operation;
    throw new Error(`${prefix}: ${response.status} ${plainCause(text, 300)}`.trimEnd());
  }
  const readerOptions = {
    onDelta: options.onDelta,
    locale: options.locale,
    accountTier:
      options.accountTier === 'pro' || options.accountTier === 'pro_plus'
        ? ('pro' as const)
        : ('free' as const),
    signal: options.signal,
  };
  return openAi
    ? readOpenAiStream(response.textChunks, { url, model: options.model }, readerOptions)
    : readOllamaStream(response.textChunks, { baseUrl: base, model: options.model }, readerOptions);
}

/**
 * Whether a server is sent the OpenAI-style request: vLLM, and any server whose models came
 * from "/v1/models" (an Ollama request to such a server is a 404).
 */
export function speaksOpenAiDialect(provider: string | undefined): boolean {
  return provider === 'vllm' || provider === 'openai-compatible';
}

export interface CompleteLocalTaskOptions {
  baseUrl: string;
  model: string;
  messages: ModelMessage[];
  signal?: AbortSignal;
  preferLocalOllama: boolean;
  /** The server's dialect as its model list showed it ("ollama" when not given). */
  modelProvider?: string;
  conversationId?: string;
  maxTokens?: number;
  sampling?: SamplingOptions;
  http?: LocalHttp;
}

export async function completeLocalTaskModel(options: CompleteLocalTaskOptions): Promise<string> {
  const base = withoutTrailingSlashes(options.baseUrl.trim());
  checkLocalPreference(options.preferLocalOllama, base);
  if (!isLocalEndpointUrl(base) && hostedApiCheck()) {
    const answer = await completeHostedTaskModelViaKiv({
      model: options.model,
      messages: options.messages,
      signal: options.signal,
      conversationId: options.conversationId,
      maxTokens: options.maxTokens,
      sampling: options.sampling,
    });
    if (answer === null) throw new Error(HOSTED_TASK_MODEL_KIV_ONLY);
    return answer.trim();
  }
  const http = options.http ?? localHttp();
  return speaksOpenAiDialect(options.modelProvider)
    ? completeOpenAiTask(base, options, http)
    : completeOllamaTask(base, options, http);
}

/** The texts of a message content: a text, or a list of texts and text parts joined. */
function contentText(content: unknown, partTexts: boolean): string {
  if (typeof content === 'string') return content.trim();
  if (!Array.isArray(content)) return '';
  return content
    .map((part) =>
      typeof part === 'string'
        ? part
        : partTexts &&
            part &&
            typeof part === 'object' &&
            typeof (part as { text?: unknown }).text === 'string'
          ? (part as { text: string }).text
          : '',
    )
    .join('')
    .trim();
}

async function postTask(
  http: LocalHttp,
  operation: string,
  url: string,
  body: JsonObject,
  signal: AbortSignal | undefined,
): Promise<Record<string, unknown>> {
  let response;
  try {
    response = await http.post(url, JSON.stringify(body), signal);
  } catch (error) {
    throw reachabilityError(operation, url, error);
  }
  if (response.status < 200 || response.status > 299) {
    guardTest(response.status, response.body, false);
    throw new Error(`${operation}: ${response.status} ${response.body}`);
  }
  try {
    return JSON.parse(response.body) as Record<string, unknown>;
  } catch {
    throw new Error(`${operation}: ${response.status} ${response.body}`);
  }
}

async function completeOllamaTask(
  base: string,
  options: CompleteLocalTaskOptions,
  http: LocalHttp,
): Promise<string> {
  const body = ollamaChatBody({
    model: options.model,
    messages: options.messages,
    stream: false,
    maxTokens: options.maxTokens,
  });
  const answer = await postTask(http, 'POST /api/chat', `${base}/api/chat`, body, options.signal);
  if (typeof answer.error === 'string') throw new Error(answer.error);
  const message = answer.message as { content?: unknown } | undefined;
  if (!message || typeof message !== 'object') return '';
  return contentText(message.content, true);
}

/** The task on an OpenAI-style server: one answer, not a stream, without thinking. */
async function completeOpenAiTask(
  base: string,
  options: CompleteLocalTaskOptions,
  http: LocalHttp,
): Promise<string> {
  const body = openAiChatBody({
    model: options.model,
    messages: options.messages,
    maxTokens: options.maxTokens,
    sampling: options.sampling,
    enableThinking: false,
  });
  body.stream = false;
  const operation = 'POST /v1/chat/completions';
  const answer = await postTask(http, operation, openAiChatUrl(base), body, options.signal);
  const error = answer.error;
  if (typeof error === 'string') throw new Error(error);
  if (
    error &&
    typeof error === 'object' &&
    typeof (error as { message?: unknown }).message === 'string'
  )
    throw new Error((error as { message: string }).message);
  const choices = Array.isArray(answer.choices) ? answer.choices : [];
  const message = (choices[0] as { message?: { content?: unknown } } | undefined)?.message;
  return message && typeof message === 'object' ? contentText(message.content, true) : '';
}

export interface LocalModelList {
  models: string[];
  modelProvider: 'ollama' | 'vllm' | 'openai-compatible' | 'local';
  modelCatalog: ModelCatalog;
}

function providerFromHeaders(header: (name: string) => string | null): 'vllm' | 'ollama' | null {
  const text = ['server', 'via', 'x-powered-by']
    .map((name) => header(name) ?? '')
    .join(' ')
    .toLowerCase();
  if (text.includes('vllm')) return 'vllm';
  if (text.includes('ollama')) return 'ollama';
  return null;
}

function sortedUnique(names: string[]): string[] {
  return [...new Set(names)].sort((a, b) => a.localeCompare(b));
}

export async function listLocalModels(
  baseUrl: string,
  signal?: AbortSignal,
  options: { preferLocalOllama?: boolean; http?: LocalHttp } = {},
): Promise<LocalModelList> {
  const base = withoutTrailingSlashes(baseUrl.trim());
  const preferLocal = options.preferLocalOllama ?? false;
  checkLocalPreference(preferLocal, base);
  if (!preferLocal && hostedApiCheck()) throw new Error(HOSTED_MODELS_KIV_ONLY);
  const http = options.http ?? localHttp();

  let tags: Awaited<ReturnType<LocalHttp['get']>> | null = null;
  try {
    tags = await http.get(`${base}/api/tags`, signal);
  } catch (error) {
    if (signal?.aborted || (error instanceof Error && error.name === 'AbortError')) throw error;
    tags = null;
  }
  if (tags && tags.status >= 200 && tags.status <= 299) {
    let models: Record<string, unknown>[] = [];
    try {
      const parsed = JSON.parse(tags.body) as { models?: unknown };
      if (Array.isArray(parsed?.models))
        models = parsed.models.filter(
          (m): m is Record<string, unknown> => !!m && typeof m === 'object',
        );
    } catch {
      models = [];
    }
    const names = sortedUnique(
      models.map((m) => (typeof m.name === 'string' ? m.name.trim() : '')).filter((n) => n !== ''),
    );
    const first = models[0];
    const provider =
      providerFromHeaders(tags.header) ??
      (first &&
      typeof first.modified_at === 'string' &&
      first.modified_at !== '' &&
      typeof first.digest === 'string' &&
      first.digest !== ''
        ? 'ollama'
        : 'local');
    return { models: names, modelProvider: provider, modelCatalog: [] };
  }
  if (tags && tags.status !== 404) {
    guardTest(tags.status, tags.body, false);
    throw new Error(`GET /api/tags: ${tags.status} ${tags.body}`);
  }

  const url = openAiModelsUrl(base);
  let list;
  try {
    list = await http.get(url, signal);
  } catch (error) {
    throw reachabilityError('GET /v1/models', url, error);
  }
  if (list.status < 200 || list.status > 299) {
    guardTest(list.status, list.body, false);
    throw new Error(`GET /v1/models: ${list.status} ${list.body}`);
  }
  let parsed: unknown = null;
  try {
    parsed = JSON.parse(list.body);
  } catch {
    parsed = null;
  }
  const data = parsed && typeof parsed === 'object' ? (parsed as { data?: unknown }).data : null;
  const ids = Array.isArray(data)
    ? data
        .map((m) =>
          m && typeof m === 'object' && typeof (m as { id?: unknown }).id === 'string'
            ? (m as { id: string }).id.trim()
            : '',
        )
        .filter((id) => id !== '')
    : [];
  return {
    models: sortedUnique(ids),
    // Whichever dialect listed the models is the one chatted with.
    modelProvider: providerFromHeaders(list.header) === 'vllm' ? 'vllm' : 'openai-compatible',
    modelCatalog: parseOpenAiModelList(parsed, { declaredOnly: true }),
  };
}
