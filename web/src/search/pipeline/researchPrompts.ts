// Research personas: the prompts the configuration offers, or the built-in one, and the
// choice stored per conversation.
export interface ResearchPrompt {
  id: string;
  title: string;
  description: string;
  body: string;
}

export const DEFAULT_RESEARCH_PROMPT: ResearchPrompt = {
  id: 'default',
  title: 'General research (default)',
  description: 'Balanced synthesis with emphasis on verifiable, primary sources.',
  body: [
    'Research mode: work like a careful analyst.',
    '- Prefer academic, government, intergovernmental and established wire or industry sources, and primary documents over commentary.',
    '- Say plainly when the evidence is thin or conflicting.',
    '- Never invent citations; cite only with the numbering shown in the context.',
  ].join('\n'),
};

export function researchPromptsFrom(config: unknown[] | undefined): ResearchPrompt[] {
  const prompts = (config ?? []).filter(
    (p): p is ResearchPrompt =>
      typeof p === 'object' &&
      p !== null &&
      ['id', 'title', 'description', 'body'].every(
        (k) => typeof (p as Record<string, unknown>)[k] === 'string',
      ),
  );
  return prompts.length > 0 ? prompts : [DEFAULT_RESEARCH_PROMPT];
}

const KEY_PREFIX = 'quorvel.researchPrompt.v1:';

export function chosenResearchPromptId(conversationId: string): string {
  try {
    return window.localStorage.getItem(KEY_PREFIX + conversationId) || 'default';
  } catch {
    return 'default';
  }
}

export function chooseResearchPrompt(conversationId: string, id: string): void {
  try {
    window.localStorage.setItem(KEY_PREFIX + conversationId, id);
  } catch {
    // the choice lasts for this view only
  }
}

/** The prompt chosen for the conversation; the first one offered when the choice is gone. */
export function researchPromptFor(
  conversationId: string,
  prompts: ResearchPrompt[],
): ResearchPrompt {
  const chosen = chosenResearchPromptId(conversationId);
  return prompts.find((p) => p.id === chosen) ?? prompts[0] ?? DEFAULT_RESEARCH_PROMPT;
}
