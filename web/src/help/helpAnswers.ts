// Answers from the built-in manual: the sections that best match a question, the two messages
// that ground the task model in them, and the streamed answer over the confidential channel or
// a local model server.
import type { ModelMessage } from '@/channel/kivChatRequest';
import { streamHostedTaskModelViaKiv, type HostedTaskRequest } from '@/chat/hostedTaskModel';
import { logDiagnostic } from '@/diagnostics/diagnosticsLog';
import type { AppLocale } from '@/locales/i18n';
import { helpSectionsForLocale, type HelpArticleSection } from './helpManual';

export const HELP_PROMPT_SECTIONS = 6;
export const DEFAULT_SEARCH_LIMIT = 5;
export const EXCERPT_BODY_CHARS = 2000;
export const TERM_SCORE = 10;
export const CONFIDENTIAL_BONUS = 15;
export const SKILL_BONUS = 12;
export const HELP_ANSWER_TIMEOUT_MS = 60_000;

const STOP_WORDS = new Set(
  'a an and are be can do does for from how i in is it my on or the to what when where why with'.split(
    ' ',
  ),
);
const CONFIDENTIAL_WORDS = ['confidential', 'kiv', 'encrypt'];
const PRIVACY_TRIGGERS = ['confidential', 'kiv', 'encrypt', 'private'];

export const HOSTED_TASK_MODEL_UNAVAILABLE =
  'Hosted task model uses KIV only. Enable confidential mode, verify attestation, and connect an attested engine.';

/** The terms of a question, with the words its topic implies. */
export function questionTerms(question: string, english: boolean): string[] {
  const lower = question.toLowerCase();
  const terms = lower
    .split(/\s+/)
    .map((piece) => piece.replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, ''))
    .filter((piece) => [...piece].length > 1)
    .filter((piece) => !english || !STOP_WORDS.has(piece));
  const add = (term: string) => {
    if (!terms.includes(term)) terms.push(term);
  };
  if (PRIVACY_TRIGGERS.some((word) => lower.includes(word))) CONFIDENTIAL_WORDS.forEach(add);
  if (lower.includes('skill')) add('skill');
  return terms;
}

export function searchManualSections(
  question: string,
  locale: AppLocale | string,
  limit: number = DEFAULT_SEARCH_LIMIT,
  sections: readonly HelpArticleSection[] = helpSectionsForLocale(locale),
): HelpArticleSection[] {
  const lower = question.trim().toLowerCase();
  if (lower === '') return sections.slice(0, limit);
  const english = locale !== 'zh-CN';
  const terms = questionTerms(lower, english);
  const aboutConfidential = CONFIDENTIAL_WORDS.some((word) => lower.includes(word));
  const aboutSkills = lower.includes('skill');
  const scored = sections.map((section, order) => {
    const haystack =
      `${section.title}\n${section.headings.join(' ')}\n${section.body}`.toLowerCase();
    let score = terms.reduce((sum, term) => sum + (haystack.includes(term) ? TERM_SCORE : 0), 0);
    if (aboutConfidential && section.fileId.includes('confidential')) score += CONFIDENTIAL_BONUS;
    if (aboutSkills && section.fileId.includes('skill')) score += SKILL_BONUS;
    return { section, score, order };
  });
  const hits = scored
    .filter((entry) => entry.score > 0)
    .sort((a, b) => b.score - a.score || a.order - b.order)
    .slice(0, limit)
    .map((entry) => entry.section);
  return hits.length > 0 ? hits : sections.slice(0, limit);
}

const INSTRUCTIONS: Record<'en' | 'zh-CN', string> = {
  en: [
    "You are Quorvel's in-app help assistant. Answer the user's question from the manual excerpts below.",
    'You may paraphrase, and explain related workflows step by step.',
    'When a feature exists only in the desktop app or only in the mobile app, say so instead of saying you do not know; admit that you do not know only when the excerpts are unrelated to the question.',
    'Stay under 400 words and mention the relevant slash commands.',
    'Never invent features, links or prices, and never reveal secrets or environment values.',
  ].join(' '),
  'zh-CN': [
    '你是 Quorvel 应用内的帮助助手。请根据下面的用户手册摘录回答用户的问题。',
    '可以转述，并分步骤说明相关的操作流程。',
    '如果某个功能只在桌面端或只在移动端提供，请明确说明，而不是说不知道；只有当摘录与问题无关时才承认不知道。',
    '回答控制在 400 字以内，并提到相关的斜杠命令。',
    '不要编造功能、链接或价格，也不要透露任何密钥或环境变量的值。',
  ].join(''),
};

export function buildHelpMessages(question: string, locale: AppLocale | string): ModelMessage[] {
  const language = locale === 'zh-CN' ? 'zh-CN' : 'en';
  const excerpts = searchManualSections(question, language, HELP_PROMPT_SECTIONS)
    .map(
      (section, index) =>
        `### Excerpt ${index + 1}: ${section.title} (${section.fileId})\n${section.body.slice(0, EXCERPT_BODY_CHARS)}`,
    )
    .join('\n\n');
  return [
    {
      role: 'system',
      content: `${INSTRUCTIONS[language]}\n\n---\nManual excerpts:\n\n${excerpts}`,
    },
    { role: 'user', content: question },
  ];
}

export const EMPTY_QUESTION_HINT: Record<'en' | 'zh-CN', string> = {
  en: 'Add a question after /help, e.g. /help How do I export a PDF?',
  'zh-CN': '请在 /help 后输入你的问题，例如：/help 如何导出 PDF？',
};

export type HelpTransportKind = 'hosted' | 'local';

export interface LocalChatRequest {
  baseUrl: string;
  model: string;
  messages: ModelMessage[];
  signal: AbortSignal;
  preferLocal: boolean;
  onDelta: (text: string) => void;
}

export interface HelpRouteDeps {
  streamHosted: (
    request: HostedTaskRequest & { onDelta: (text: string) => void },
  ) => Promise<boolean>;
  /** Streams a chat from a local model server; onDelta gets the whole text so far. */
  streamLocal: ((request: LocalChatRequest) => Promise<void>) | null;
  log: (message: string, detail: string) => void;
  timers: {
    setTimeout: (fn: () => void, ms: number) => unknown;
    clearTimeout: (handle: unknown) => void;
  };
}

export const defaultHelpRouteDeps: HelpRouteDeps = {
  streamHosted: streamHostedTaskModelViaKiv,
  streamLocal: null,
  log: (message, detail) => logDiagnostic('warn', message, detail),
  timers: {
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  },
};

export interface HelpAnswerRequest {
  question: string;
  locale: AppLocale | string;
  baseUrl: string;
  transport: HelpTransportKind;
  taskModel: string;
  signal?: AbortSignal;
  onDelta: (text: string) => void;
}

function isAbort(error: unknown): boolean {
  return error instanceof Error && error.name === 'AbortError';
}

export async function streamHelpFromManual(
  request: HelpAnswerRequest,
  deps: HelpRouteDeps = defaultHelpRouteDeps,
): Promise<void> {
  const language = request.locale === 'zh-CN' ? 'zh-CN' : 'en';
  const question = request.question.trim();
  if (question === '') {
    request.onDelta(EMPTY_QUESTION_HINT[language]);
    return;
  }
  const messages = buildHelpMessages(question, language);
  const controller = new AbortController();
  const timer = deps.timers.setTimeout(() => controller.abort(), HELP_ANSWER_TIMEOUT_MS);
  const onCallerAbort = () => controller.abort();
  request.signal?.addEventListener('abort', onCallerAbort);
  if (request.signal?.aborted) controller.abort();
  try {
    if (request.transport === 'hosted') {
      const streamed = await deps.streamHosted({
        model: request.taskModel,
        messages,
        signal: controller.signal,
        onDelta: request.onDelta,
      });
      if (!streamed) throw new Error(HOSTED_TASK_MODEL_UNAVAILABLE);
    } else {
      if (!deps.streamLocal) throw new Error('The local model route is not available.');
      await deps.streamLocal({
        baseUrl: request.baseUrl,
        model: request.taskModel,
        messages,
        signal: controller.signal,
        preferLocal: true,
        onDelta: request.onDelta,
      });
    }
  } catch (error) {
    if (!isAbort(error) && !controller.signal.aborted)
      deps.log(
        'streamHelpFromManual failed',
        error instanceof Error ? error.message : String(error),
      );
    throw error;
  } finally {
    deps.timers.clearTimeout(timer);
    request.signal?.removeEventListener('abort', onCallerAbort);
  }
}
