// Filing chats into folders with the task model: the whole list at once ("Auto-organize"), one
// chat after a reply once it has enough substance, and a suggestion for a chat that has grown.
import {
  classifyChatFolder,
  isReadyForAutoCategorize,
  skipsAutoCategorize,
  userPromptExcerpts,
  userTurnCount,
  type TaskCompletion,
} from './autoCategorize';
import { categoryPathKey, normalizeCategoryPath } from './categoryPath';
import type { ChatStore, ChatSummary } from './chatStore';

export interface AutoOrganizeProgress {
  current: number;
  total: number;
}

export interface AutoOrganizeResult {
  applied: number;
  errors: string[];
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function isAbort(error: unknown): boolean {
  return error instanceof Error && (error.name === 'AbortError' || error.message === 'Aborted');
}

async function classifySummary(
  store: ChatStore,
  summary: ChatSummary,
  complete: TaskCompletion,
  signal: AbortSignal | undefined,
  conversationId: string,
): Promise<{ segments: string[]; userTurns: number }> {
  const messages = await store.getMessages(summary.id);
  const segments = await classifyChatFolder(
    {
      chatId: summary.id,
      title: summary.title,
      preview: summary.preview,
      userPromptExcerpts: userPromptExcerpts(messages),
    },
    complete,
    signal,
    conversationId,
  );
  return { segments, userTurns: userTurnCount(messages) };
}

/**
 * Files every chat not placed by hand, one at a time in list order, until the signal aborts.
 * Failures are collected as "title: text"; a chat the model gives no folder is reported as
 * "title: empty category".
 */
export async function runAutoOrganize(input: {
  store: ChatStore;
  complete: TaskCompletion;
  signal: AbortSignal;
  onProgress: (progress: AutoOrganizeProgress) => void;
}): Promise<AutoOrganizeResult> {
  const { store, complete, signal, onProgress } = input;
  const summaries = await store.listSummaries();
  const errors: string[] = [];
  let applied = 0;
  for (const [index, summary] of summaries.entries()) {
    if (signal.aborted) break;
    onProgress({ current: index + 1, total: summaries.length });
    if (summary.categoryPathManual) continue;
    try {
      const { segments, userTurns } = await classifySummary(
        store,
        summary,
        complete,
        signal,
        `task-organize:${summary.id}`,
      );
      if (segments.length === 0) {
        errors.push(`${summary.title}: empty category`);
        continue;
      }
      await store.setChatCategoryPath(summary.id, segments, { categoryAutoAtUserTurns: userTurns });
      applied += 1;
    } catch (error) {
      if (signal.aborted && isAbort(error)) break;
      errors.push(`${summary.title}: ${errorText(error)}`);
    }
  }
  return { applied, errors };
}

/**
 * Files a new chat after a reply when it is ready and nobody placed it yet. Gives true when a
 * folder was written. Throws what the store or the task model threw (the caller logs it).
 */
export async function autoCategorizeAfterReply(input: {
  store: ChatStore;
  chatId: string;
  complete: TaskCompletion;
  signal?: AbortSignal;
  placedByHand: boolean;
}): Promise<boolean> {
  const { store, chatId, complete, signal, placedByHand } = input;
  const summary = (await store.listSummaries()).find((s) => s.id === chatId);
  if (!summary || skipsAutoCategorize(summary, placedByHand)) return false;
  const messages = await store.getMessages(chatId);
  if (!isReadyForAutoCategorize(messages)) return false;
  const segments = await classifyChatFolder(
    {
      chatId,
      title: summary.title,
      preview: summary.preview,
      userPromptExcerpts: userPromptExcerpts(messages),
    },
    complete,
    signal,
  );
  if (segments.length === 0 || signal?.aborted) return false;
  await store.setChatCategoryPath(chatId, segments, {
    categoryAutoAtUserTurns: userTurnCount(messages),
  });
  return true;
}

export type RefinementOutcome =
  | { kind: 'none' }
  | { kind: 'same'; path: string[] }
  | { kind: 'different'; current: string[]; path: string[] };

/** What the task model suggests for a chat that has grown since it was filed. */
export async function suggestRefinement(input: {
  store: ChatStore;
  summary: ChatSummary;
  complete: TaskCompletion;
}): Promise<RefinementOutcome> {
  const { store, summary, complete } = input;
  const { segments } = await classifySummary(
    store,
    summary,
    complete,
    undefined,
    `task-organize-refine:${summary.id}`,
  );
  if (segments.length === 0) return { kind: 'none' };
  const current = normalizeCategoryPath(summary.categoryPath);
  if (categoryPathKey(current) === categoryPathKey(segments))
    return { kind: 'same', path: segments };
  return { kind: 'different', current, path: segments };
}

/** The alert body after a run with failures: the first 6 joined by "; ", and how many more. */
export function autoOrganizeIssues(errors: readonly string[]): { issues: string; more: number } {
  return { issues: errors.slice(0, 6).join('; '), more: Math.max(0, errors.length - 6) };
}
