// The turn's folder context, skill and documents: where their blocks land in the request, the
// skill's usage event, and storing a draft chat before files are attached to it.
import { describe, expect, it } from 'vitest';
import type { PendingSkill } from '@/skills/skillDraftForm';
import { DEFAULT_SEARCH_SETTINGS } from '@/search/searchSettings';
import { createToolExecuteContext } from '@/search/toolLoop';
import { createTurnHarness, storedMessages } from './turnTestHarness';
import type { PreSendSearchInput, TurnEnvironment } from './chatTurnRunner';

const SKILL: PendingSkill = {
  kind: 'published',
  id: 's1',
  title: 'Summarise',
  description: 'Short summaries',
  steps: ['Read', 'Write'],
  semver: '1.0.0',
};

function withSearchAndContext(): Partial<TurnEnvironment> {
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
      const block =
        input.packs === 'attachments'
          ? 'ATTACHMENTS'
          : ['FOLDER CONTEXT', input.skill ? `SKILL ${input.skill.title}` : '']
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
  };
}

describe('turn context', () => {
  it('stacks the blocks in the send order, newest on top', async () => {
    const h = createTurnHarness(withSearchAndContext());
    h.screen.openDraft();
    await h.runner.sendUserMessage('What is new?', { skill: SKILL });
    const blocks = String(h.requests[0]!.messages.at(-1)!.content).split('\n\n---\n\n');
    expect(blocks.map((block) => block.split(/[\n:]/)[0])).toEqual([
      "Today's date (client local)",
      'FOLDER CONTEXT',
      'SEARCH CONTEXT',
      'What is new?',
    ]);
    expect(blocks[1]).toContain('SKILL Summarise');
    // The stored message holds only what the user typed.
    expect((await storedMessages(h))[0]!.content).toBe('What is new?');
  });

  it('gives an agent team every block but the search; a team that falls back searches then', async () => {
    const seenByTeam: string[] = [];
    const searchedAs: string[] = [];
    let searches = 0;
    const base = withSearchAndContext();
    const h = createTurnHarness({
      ...base,
      searchPlan: async (...args) => ({
        ...(await base.searchPlan!(...args)),
        preSendSearch: async ({ conversationId }) => {
          searches += 1;
          searchedAs.push(conversationId);
          return { injected: 'SEARCH CONTEXT', hits: [] };
        },
      }),
      agentTeam: () => async (input) => {
        seenByTeam.push(String(input.messages.at(-1)!.content));
        return { kind: 'fallback' };
      },
    });
    h.screen.openDraft();
    const attachment = { fileId: 'f1', fileName: 'a.txt', scope: 'chat' as const };
    await h.runner.sendUserMessage('Compare them', { skill: SKILL, attachments: [attachment] });
    expect(seenByTeam[0]!.split('\n\n---\n\n').map((b) => b.split('\n')[0])).toEqual([
      'ATTACHMENTS',
      'FOLDER CONTEXT',
      'Compare them',
    ]);
    expect(searches).toBe(1);
    expect(searchedAs).toEqual([`task-search:${h.screen.active}:agent-fallback`]);
    const sent = String(h.requests[0]!.messages.at(-1)!.content).split('\n\n---\n\n');
    expect(sent.map((b) => b.split(/[\n:]/)[0])).toEqual([
      "Today's date (client local)",
      'SEARCH CONTEXT',
      'ATTACHMENTS',
      'FOLDER CONTEXT',
      'Compare them',
    ]);
  });

  it.each([
    ['the chosen task model', 'task-model-1', 'task-model-1'],
    ['the chat model when no task model is chosen', null, 'sim-chat-1@quorvel'],
  ])('gives the search the conversation so far and %s', async (_name, taskModel, expected) => {
    const seen: PreSendSearchInput[] = [];
    const base = withSearchAndContext();
    const h = createTurnHarness({
      ...base,
      taskModelId: () => taskModel,
      searchPlan: async (...args) => ({
        ...(await base.searchPlan!(...args)),
        preSendSearch: async (input) => {
          seen.push(input);
          return { injected: '', hits: [] };
        },
      }),
    });
    await h.store.createChat('c1');
    h.screen.active = 'c1';
    await h.runner.sendUserMessage('Where is Brest?');
    await h.runner.sendUserMessage('And how big is its harbour?');
    const second = seen[1]!;
    expect(second.history.map((m) => [m.role, m.content])).toEqual([
      ['user', 'Where is Brest?'],
      ['assistant', 'Plain answer.'],
      ['user', 'And how big is its harbour?'],
    ]);
    expect(second.taskModel).toBe(expected);
    expect(second.conversationId).toBe('task-search:c1');
  });

  it('a reply that adds no user message carries the skill too', async () => {
    const h = createTurnHarness(withSearchAndContext());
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
  });
});

describe('storing the chat before attaching', () => {
  it.each([
    { target: ['Finance'], filed: { categoryPath: ['Finance'], categoryPathManual: true } },
    // Started in the uncategorized bucket: no folder, but placed by hand.
    { target: [], filed: { categoryPath: undefined, categoryPathManual: true } },
    { target: null, filed: { categoryPath: undefined, categoryPathManual: undefined } },
  ])(
    'stores a draft in the folder $target chosen for new chats and makes it the active chat',
    async ({ target, filed }) => {
      const h = createTurnHarness();
      h.screen.newChatTargetCategoryPath = () => target;
      h.screen.openDraft();
      const id = await h.runner.ensureStoredChat();
      expect(id).toBe('draft-1');
      expect(h.screen.drafts.has('draft-1')).toBe(false);
      const [summary] = await h.store.listSummaries();
      expect(summary).toMatchObject({ id: 'draft-1' });
      expect(summary!.categoryPath).toEqual(filed.categoryPath);
      expect(summary!.categoryPathManual).toEqual(filed.categoryPathManual);
      // A stored chat is given back as it is.
      expect(await h.runner.ensureStoredChat()).toBe('draft-1');
      expect(await h.store.listSummaries()).toHaveLength(1);
    },
  );

  it('gives null and keeps the draft when the store refuses', async () => {
    const h = createTurnHarness();
    h.screen.openDraft();
    h.store.createChat = () => Promise.reject(new Error('disk full'));
    expect(await h.runner.ensureStoredChat()).toBeNull();
    expect(h.screen.drafts.has('draft-1')).toBe(true);
    expect(h.screen.alerts.map((a) => a.title)).toEqual(['New chat did not save']);
  });
});
