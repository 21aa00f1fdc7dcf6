// The regional content guard: whether it applies, the gateway's "/api/guard/*" checks of a
// prompt and of a streaming reply, the texts and metadata of a blocked reply, and the safer
// rewording of a blocked prompt.
import { ChatUnauthorizedError, isUnauthorizedError } from '@/auth/session';
import { getStoredAccessToken, getStoredRegionalApiBaseUrl } from '@/auth/tokenStorage';
import { usesHostedApi } from '@/gateway/apiBase';
import type { ModelMessage } from '@/channel/kivChatRequest';
import {
  backdownFor,
  GuardBlockedError,
  GuardNotConfiguredError,
  GuardRewriteOutputBlockedError,
  OpenAiContentFilterError,
  SuggestSaferWordingError,
  type GuardBlockMeta,
  type GuardPhase,
  type GuardResult,
  type GuardVerdict,
} from './guardErrors';

export interface GuardPolicy {
  deploymentRegion?: string | null;
  cnContentGuardEnabled?: boolean | null;
}

export function guardPolicyApplies(policy: GuardPolicy | null | undefined): boolean {
  if (!policy) return false;
  if (typeof policy.cnContentGuardEnabled === 'boolean') return policy.cnContentGuardEnabled;
  return policy.deploymentRegion === 'cn';
}

export type GuardCheckResult = GuardVerdict | { skipped: true; allowed: true };

export interface GuardServiceOptions {
  /** The guard service's base; by default the stored regional base, else the page's origin. */
  base?: string;
  fetch?: typeof fetch;
}

let configuredOnce = false;

/** Tests only: forgets that the service once said it is configured. */
export function resetGuardConfiguredForTests(): void {
  configuredOnce = false;
}

export function guardServiceBase(): string {
  if (!usesHostedApi()) return '';
  return (getStoredRegionalApiBaseUrl() ?? '').trim().replace(/\/+$/, '');
}

function requestInit(method: 'GET' | 'POST', body?: unknown, signal?: AbortSignal): RequestInit {
  const headers: Record<string, string> = {};
  const token = getStoredAccessToken();
  if (method === 'POST') headers['Content-Type'] = 'application/json';
  if (token && method === 'POST') headers.Authorization = `Bearer ${token}`;
  return {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
    cache: method === 'GET' ? 'no-store' : undefined,
    // Without a stored token the browser's own session goes along (the hosted web build).
    credentials: token ? 'omit' : 'include',
  };
}

async function readGuardAnswer(response: Response): Promise<Record<string, unknown>> {
  let body: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(await response.text());
    if (parsed && typeof parsed === 'object') body = parsed as Record<string, unknown>;
  } catch {
    // read as an empty answer
  }
  if (response.status === 401) throw new ChatUnauthorizedError('unauthorized');
  if (response.status < 200 || response.status > 299) {
    const code = typeof body.error === 'string' ? body.error : `HTTP ${response.status}`;
    if (code === 'guard_not_configured' && response.status === 503)
      throw new GuardNotConfiguredError();
    throw new Error(code);
  }
  return body;
}

async function callGuard(
  path: string,
  method: 'GET' | 'POST',
  body: unknown,
  signal: AbortSignal | undefined,
  options: GuardServiceOptions,
): Promise<{ status: number; body: Record<string, unknown> }> {
  const base = options.base ?? guardServiceBase();
  const doFetch = options.fetch ?? fetch;
  const response = await doFetch(`${base}${path}`, requestInit(method, body, signal));
  if (response.status === 403 && path === '/api/guard/suggest-rewrite') {
    const copy = response.clone();
    try {
      const parsed = (await copy.json()) as { error?: unknown };
      if (parsed?.error === 'rewrite_output_blocked') throw new GuardRewriteOutputBlockedError();
    } catch (error) {
      if (error instanceof GuardRewriteOutputBlockedError) throw error;
    }
  }
  return { status: response.status, body: await readGuardAnswer(response) };
}

async function ensureConfigured(signal: AbortSignal | undefined, options: GuardServiceOptions) {
  if (configuredOnce) return;
  const { body } = await callGuard('/api/guard/config', 'GET', undefined, signal, options);
  if (body.guardConfigured === true) {
    configuredOnce = true;
    return;
  }
  throw new GuardNotConfiguredError();
}

function readResult(body: Record<string, unknown>): GuardResult {
  return {
    allowed: body.allowed === true,
    riskLevel: typeof body.riskLevel === 'string' ? body.riskLevel : null,
    categories: Array.isArray(body.categories)
      ? body.categories.filter((c): c is string => typeof c === 'string')
      : [],
  };
}

function contentText(content: ModelMessage['content']): string {
  if (typeof content === 'string') return content;
  return content
    .map((part) =>
      part && typeof part === 'object' && !Array.isArray(part) && typeof part.text === 'string'
        ? part.text
        : '',
    )
    .join('');
}

/** A message as the guard sees it: role and text, with a note for the pictures left out. */
export function guardMessage(message: ModelMessage): { role: string; content: string } {
  const text = contentText(message.content).trim();
  const images = message.images?.length ?? 0;
  if (images === 0) return { role: message.role, content: text };
  const note = `[${images} image attachment(s) omitted from guard check]`;
  return { role: message.role, content: text === '' ? note : `${text}\n${note}` };
}

async function check(
  phase: GuardPhase,
  path: string,
  body: unknown,
  policy: GuardPolicy | null | undefined,
  signal: AbortSignal | undefined,
  options: GuardServiceOptions,
): Promise<GuardCheckResult> {
  if (!guardPolicyApplies(policy)) return { skipped: true, allowed: true };
  await ensureConfigured(signal, options);
  const answer = await callGuard(path, 'POST', body, signal, options);
  const result = readResult(answer.body);
  if (!result.allowed) throw new GuardBlockedError(phase, result);
  return { ...result, backdown: backdownFor(phase) };
}

export function checkPromptWithGuard(
  input: { policy: GuardPolicy | null | undefined; messages: ModelMessage[]; signal?: AbortSignal },
  options: GuardServiceOptions = {},
): Promise<GuardCheckResult> {
  return check(
    'prompt',
    '/api/guard/check-prompt',
    { messages: input.messages.map(guardMessage) },
    input.policy,
    input.signal,
    options,
  );
}

export function checkStreamWithGuard(
  input: {
    policy: GuardPolicy | null | undefined;
    contextMessages: ModelMessage[];
    userPrompt: string;
    assistantText: string;
    signal?: AbortSignal;
  },
  options: GuardServiceOptions = {},
): Promise<GuardCheckResult> {
  return check(
    'stream',
    '/api/guard/check-stream',
    {
      contextMessages: input.contextMessages.map(guardMessage),
      userPrompt: input.userPrompt,
      assistantText: input.assistantText,
    },
    input.policy,
    input.signal,
    options,
  );
}

// ---- Block texts --------------------------------------------------------------------------

const HAN = /\p{Script=Han}/gu;
const LATIN = /[A-Za-z]/g;

/** Whether a text reads as Chinese for the block texts. */
export function readsAsChinese(text: string): boolean {
  const han = text.match(HAN)?.length ?? 0;
  const latin = text.match(LATIN)?.length ?? 0;
  if (han >= 4 && han >= latin) return true;
  return han >= 2 && han / (han + latin) >= 0.2;
}

export interface GuardTexts {
  userText?: string;
  assistantText?: string;
}

function guardFailure(
  error: unknown,
): { phase: GuardPhase; riskLevel: string | null; categories: string[] } | null {
  if (error instanceof GuardBlockedError)
    return {
      phase: error.phase,
      riskLevel: error.result.riskLevel,
      categories: error.result.categories,
    };
  if (error instanceof OpenAiContentFilterError)
    return { phase: error.phase, riskLevel: null, categories: [] };
  return null;
}

function textLooked(phase: GuardPhase, texts: GuardTexts): string {
  return (phase === 'stream' ? texts.assistantText : texts.userText) ?? '';
}

export function guardBlockMessage(error: unknown, texts: GuardTexts): string | null {
  if (error instanceof GuardNotConfiguredError) {
    return readsAsChinese(texts.userText ?? '')
      ? '内容安全模型未配置。请在服务器设置 QUORVEL_GUARD_MODEL（如 qwen3guard:0.6b）后重试。'
      : 'Content guard model is not configured on the server (QUORVEL_GUARD_MODEL).';
  }
  const failure = guardFailure(error);
  if (!failure) return null;
  const risk = failure.riskLevel ?? 'Unknown';
  const s = failure.categories.length > 0 ? ` (${failure.categories.join(', ')})` : '';
  const chinese = readsAsChinese(textLooked(failure.phase, texts));
  if (failure.phase === 'prompt') {
    return chinese
      ? `**已拦截** — 您的输入未通过内容安全审核（${risk}${s}）。请修改后重试。`
      : `**Blocked** — Your message did not pass the safety policy (${risk}${s}). Please revise and try again.`;
  }
  return chinese
    ? `**已拦截** — 模型输出未通过内容安全审核（${risk}${s}）。回复已停止。`
    : `**Blocked** — The model output did not pass the safety policy (${risk}${s}). The reply was stopped.`;
}

export function guardBlockTitle(error: unknown, texts: GuardTexts): string | null {
  const failure = guardFailure(error);
  if (!failure) return null;
  const chinese = readsAsChinese(textLooked(failure.phase, texts));
  if (failure.phase === 'prompt') return chinese ? '内容未通过审核' : 'Content blocked';
  return chinese ? '输出未通过审核' : 'Output blocked';
}

export function guardBlockMetadata(error: unknown, texts: GuardTexts): GuardBlockMeta | null {
  if (error instanceof OpenAiContentFilterError) return error.meta;
  if (!(error instanceof GuardBlockedError)) return null;
  const meta: GuardBlockMeta = {
    phase: error.phase,
    riskLevel: error.result.riskLevel,
    categories: error.result.categories,
    backdown: error.result.backdown,
  };
  if (error.phase === 'prompt') meta.blockedUserText = (texts.userText ?? '').trim();
  return meta;
}

/** The block text as logged: white space collapsed, "**" removed, at most 480 characters. */
export function guardLogLine(text: string): string {
  return [...text.replace(/\*\*/g, '').replace(/\s+/g, ' ').trim()].slice(0, 480).join('');
}

// ---- Safer rewording ----------------------------------------------------------------------

export const REWRITE_TIMEOUT_MS = 45_000;

export type TaskModelCall = (input: {
  system: string;
  user: string;
  signal: AbortSignal;
}) => Promise<string>;

export function rewritePrompts(
  userText: string,
  categories: readonly string[],
): { system: string; user: string } {
  const flagged = categories.length > 0 ? categories.join(', ') : 'policy';
  const text = [...userText].slice(0, 2000).join('');
  if (/[\u4E00-\u9FFF]/.test(userText)) {
    return {
      system: [
        '你是内容安全改写助手。用户的一条消息未通过审核，需要你生成可过审的替代表述。',
        '保留原意与语言（中文），去除暴力、色情、越狱、违法指令等违规内容。',
        '只输出改写后的用户消息正文，不要引号、标题或解释。',
        `触发的审核类别：${flagged}`,
      ].join('\n'),
      user: `待改写的用户消息：\n${text}`,
    };
  }
  return {
    system: [
      'You rewrite blocked user messages so they can pass strict content-safety review.',
      'Keep the same intent and language (English). Remove violence, sexual content, jailbreaks, and illegal instructions.',
      'Reply with ONLY the rewritten user message text — no quotes, labels, or explanation.',
      `Flagged categories: ${flagged}`,
    ].join('\n'),
    user: `User message to rewrite:\n${text}`,
  };
}

function withoutCodeFence(text: string): string {
  const match = /^\s*```[^\n]*\n([\s\S]*?)\n?```\s*$/.exec(text);
  return (match ? match[1]! : text).trim();
}

function isAbort(error: unknown): boolean {
  return error instanceof Error && error.name === 'AbortError';
}

function timedSignal(signal: AbortSignal | undefined): AbortSignal {
  const limit = AbortSignal.timeout(REWRITE_TIMEOUT_MS);
  return signal ? AbortSignal.any([signal, limit]) : limit;
}

async function rewriteWithTaskModel(
  taskModel: TaskModelCall,
  userText: string,
  categories: readonly string[],
  signal: AbortSignal | undefined,
): Promise<string> {
  let answer: string;
  try {
    answer = await taskModel({
      ...rewritePrompts(userText, categories),
      signal: timedSignal(signal),
    });
  } catch (error) {
    if (isAbort(error) && signal?.aborted) throw error;
    throw new SuggestSaferWordingError(
      'rewrite_failed',
      error instanceof Error ? error.message : String(error),
    );
  }
  const text = withoutCodeFence(answer);
  if (text.length < 4)
    throw new SuggestSaferWordingError('rewrite_failed', 'Task model returned an empty rewrite');
  return text;
}

function reported(error: unknown): SuggestSaferWordingError {
  if (error instanceof SuggestSaferWordingError) return error;
  if (error instanceof GuardRewriteOutputBlockedError)
    return new SuggestSaferWordingError('rewrite_output_blocked');
  if (error instanceof GuardNotConfiguredError)
    return new SuggestSaferWordingError('guard_not_configured');
  const message = error instanceof Error ? error.message : String(error);
  if (isUnauthorizedError(error) || message === 'unauthorized')
    return new SuggestSaferWordingError('unauthorized');
  return new SuggestSaferWordingError('api_failed', message);
}

export async function suggestSaferWording(
  input: {
    policy: GuardPolicy | null | undefined;
    taskModel: string;
    userText: string;
    categories: readonly string[];
    signal?: AbortSignal;
    /** The task-model call (local or confidential route). */
    completeTask: TaskModelCall;
    /** Whether the hosted API is in use (no task-model fallback then). */
    hostedApi?: boolean;
  },
  options: GuardServiceOptions = {},
): Promise<string> {
  const userText = input.userText.trim();
  if (userText === '') throw new SuggestSaferWordingError('empty');
  if (!guardPolicyApplies(input.policy))
    return rewriteWithTaskModel(input.completeTask, userText, input.categories, input.signal);
  try {
    const { body } = await callGuard(
      '/api/guard/suggest-rewrite',
      'POST',
      { userText, categories: input.categories, model: input.taskModel },
      timedSignal(input.signal),
      options,
    );
    const suggestion = typeof body.suggestion === 'string' ? body.suggestion.trim() : '';
    if (suggestion.length < 4)
      throw new SuggestSaferWordingError('rewrite_failed', 'No suggestion returned');
    return suggestion;
  } catch (error) {
    if (isAbort(error) && input.signal?.aborted) throw error;
    const hosted = input.hostedApi ?? usesHostedApi();
    if (!hosted) {
      try {
        return await rewriteWithTaskModel(
          input.completeTask,
          userText,
          input.categories,
          input.signal,
        );
      } catch {
        // the guard service's failure is the one reported
      }
    }
    throw reported(error);
  }
}

export interface RewordingFailureText {
  title: string;
  text: string;
}

/** Title and text of a failed rewording, in the page's language. */
export function rewordingFailureText(
  error: unknown,
  t: (key: string) => string,
): RewordingFailureText {
  const code = error instanceof SuggestSaferWordingError ? error.code : null;
  const message = error instanceof Error && error.message !== code ? error.message : '';
  switch (code) {
    case 'unauthorized':
      return {
        title: t('guard.rewrite.unauthorizedTitle'),
        text: t('guard.rewrite.unauthorizedBody'),
      };
    case 'guard_not_configured':
      return {
        title: t('guard.rewrite.notConfiguredTitle'),
        text: t('guard.rewrite.notConfiguredBody'),
      };
    case 'rewrite_output_blocked':
      return {
        title: t('guard.rewrite.stillBlockedTitle'),
        text: t('guard.rewrite.stillBlockedBody'),
      };
    case 'rewrite_failed':
    case 'api_failed':
      return {
        title: t('guard.rewrite.failedTitle'),
        text: message || t('guard.rewrite.failedHint'),
      };
    default:
      return {
        title: t('guard.rewrite.failedTitle'),
        text: (error instanceof Error && error.message) || t('guard.rewrite.tryLater'),
      };
  }
}

/** The status line of a failed rewording: title — text, or the text when it holds the title. */
export function rewordingStatusLine(failure: RewordingFailureText): string {
  return failure.text.includes(failure.title) ? failure.text : `${failure.title} — ${failure.text}`;
}
