// The turn's folder context, skill and documents: where their blocks land in the request, the
// skill's usage event, and storing a draft chat before files are attached to it.
import { describe, expect, it } from 'vitest';
import type { PendingSkill } from '@/skills/skillDraftForm';
import { DEFAULT_SEARCH_SETTINGS } from '@/search/searchSettings';
import { createToolExecuteContext } from '@/search/toolLoop';
import { createTurnHarness, storedMessages } from './turnTestHarness';
import type { TurnEnvironment } from './chatTurnRunner';

const SKILL: PendingSkill = {
  kind: 'published',
  id: 's1',
  title: 'Summarise',
  description: 'Short summaries',
  steps: ['Read', 'Write'],
  semver: '1.0.0',
};

function withSearchAndContext(sent: PendingSkill[]): Partial<TurnEnvironment> {
  return {
    searchPlan: async () => ({
      modelSideTools: false,
      researchActive: false,
      tools: [],
      executeContext: (signal) =>
        createToolExecuteContext({
          settings: { ...DEFAULT_SEARCH_SETTINGS },
          preferClientSearch: false,
          allowPrivateFetch: false,
          research: false,
          signal,
        }),
      preSendSearch: async () => ({ injected: 'SEARCH CONTEXT', hits: [] }),
    }),
    applyContext: async (input) => {
      const last = input.messages[input.messages.length - 1]!;
      const block = ['FOLDER CONTEXT', input.skill ? `SKILL ${input.skill.title}` : '']
        .filter(Boolean)
        .join('\n');
      return {
        cancelled: false,
        messages: [
          ...input.messages.slice(0, -1),
          { ...last, content: `${block}\n\n---\n\n${String(last.content)}` },
        ],
      };
    },
    skillSent: (skill) => sent.push(skill),
  };
}

describe('turn context', () => {
  it('puts the folder context and the skill above the search context, and reports the skill once', async () => {
    const sent: PendingSkill[] = [];
    const h = createTurnHarness(withSearchAndContext(sent));
    h.screen.openDraft();
    await h.runner.sendUserMessage('What is new?', { skill: SKILL });
    const text = String(h.requests[0]!.messages.at(-1)!.content);
    expect(text.indexOf('FOLDER CONTEXT')).toBe(0);
    expect(text.indexOf('SKILL Summarise')).toBeLessThan(text.indexOf('SEARCH CONTEXT'));
    expect(text.endsWith('What is new?')).toBe(true);
    expect(sent).toEqual([SKILL]);
    // The stored message holds only what the user typed.
    expect((await storedMessages(h))[0]!.content).toBe('What is new?');
  });

  it('sends no usage event for a reply that adds no user message', async () => {
    const sent: PendingSkill[] = [];
    const h = createTurnHarness(withSearchAndContext(sent));
    h.screen.openDraft();
    await h.runner.sendUserMessage('First');
    const chatId = h.screen.active!;
    await h.runner.sendUserMessage('First', {
      skill: SKILL,
      skipAddUser: true,
      targetChatId: chatId,
    });
    expect(h.requests).toHaveLength(2);
    expect(String(h.requests[1]!.messages.at(-1)!.content)).toContain('SKILL Summarise');
    expect(sent).toEqual([]);
  });
});

describe('storing the chat before attaching', () => {
  it('stores a draft in the folder chosen for new chats and makes it the active chat', async () => {
    const h = createTurnHarness();
    h.screen.newChatTargetCategoryPath = () => ['Finance'];
    h.screen.openDraft();
    const id = await h.runner.ensureStoredChat();
    expect(id).toBe('draft-1');
    expect(h.screen.drafts.has('draft-1')).toBe(false);
    const [summary] = await h.store.listSummaries();
    expect(summary).toMatchObject({ id: 'draft-1', categoryPath: ['Finance'] });
    // A stored chat is given back as it is.
    expect(await h.runner.ensureStoredChat()).toBe('draft-1');
    expect(await h.store.listSummaries()).toHaveLength(1);
  });

  it('gives null and keeps the draft when the store refuses', async () => {
    const h = createTurnHarness();
    h.screen.openDraft();
    h.store.createChat = () => Promise.reject(new Error('disk full'));
    expect(await h.runner.ensureStoredChat()).toBeNull();
    expect(h.screen.drafts.has('draft-1')).toBe(true);
    expect(h.screen.alerts.map((a) => a.title)).toEqual(['New chat did not save']);
  });
});
