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

/** The conversation's own choice, or null. */
export function storedResearchPromptId(conversationId: string): string | null {
  try {
    return window.localStorage.getItem(KEY_PREFIX + conversationId) || null;
  } catch {
    return null;
  }
}

export function chosenResearchPromptId(conversationId: string): string {
  return storedResearchPromptId(conversationId) ?? 'default';
}

export function chooseResearchPrompt(conversationId: string, id: string): void {
  try {
    window.localStorage.setItem(KEY_PREFIX + conversationId, id);
  } catch {
    // the choice lasts for this view only
  }
}

/** The choice made before the chat exists (no chat open, or a draft): the next new chat's. */
let newChatChoice: string | null = null;

export const newChatResearchPrompt = {
  get: (): string | null => newChatChoice,
  set: (id: string): void => {
    newChatChoice = id;
  },
  forget: (): void => {
    newChatChoice = null;
  },
};

/**
 * The prompt chosen for the conversation; the first one offered when the choice is gone. A
 * conversation without a choice of its own takes the one made for a new chat.
 */
export function researchPromptFor(
  conversationId: string,
  prompts: ResearchPrompt[],
): ResearchPrompt {
  if (newChatChoice !== null && storedResearchPromptId(conversationId) === null) {
    chooseResearchPrompt(conversationId, newChatChoice);
    newChatChoice = null;
  }
  const chosen = chosenResearchPromptId(conversationId);
  return prompts.find((p) => p.id === chosen) ?? prompts[0] ?? DEFAULT_RESEARCH_PROMPT;
}
