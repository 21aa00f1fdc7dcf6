import { errorReply } from './replyRepair';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { resetTokenMemoryForTests, setStoredAccessToken } from '@/auth/tokenStorage';
import { installFakeShell } from '@/testing/fakeShell';
import { sendJson, startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import {
  chooseResearchPrompt,
  chosenResearchPromptId,
  newChatResearchPrompt,
  researchPromptsFrom,
} from '@/search/pipeline/researchPrompts';
import { searchPrompts } from '@/search/searchPrompts';
import { DEFAULT_SEARCH_SETTINGS, type SearchSettings } from '@/search/searchSettings';
import { createTurnHarness, storedMessages, type TurnHarness } from './turnTestHarness';
import { planTurnTools } from './turnTools';

const FOCUSES = researchPromptsFrom([
  { id: 'default', title: 'General', description: 'Balanced.', body: 'GENERAL FOCUS' },
  { id: 'legal', title: 'Legal', description: 'Statutes first.', body: 'LEGAL FOCUS' },
]);

async function chat(
  settings: SearchSettings,
  turn: { depth: 'expert' | 'research'; modelId: string | null },
): Promise<TurnHarness> {
  const h = createTurnHarness({
    searchPlan: (chatId, entry, options) =>
      planTurnTools({
        chatId,
        userText: entry.text,
        modelId: turn.modelId,
        chatSearchEnabled: true,
        chatSearchExperience: turn.depth,
        researchSearchAllowed: true,
        localInference: false,
        agentTeamActive: options.agentTeamActive,
        researchPrompts: FOCUSES,
        t: (key, params) => h.env.t(key, params),
        settings,
      }),
  });
  await h.store.createChat('c1');
  h.screen.active = 'c1';
  return h;
}

/** A chat searching through the gateway whose model gets the web tools. */
const serverChat = (depth: 'expert' | 'research') =>
  chat({ ...DEFAULT_SEARCH_SETTINGS, mode: 'server' }, { depth, modelId: 'sim-chat-1@quorvel' });

const lastUserText = (h: TurnHarness) =>
  String(h.requests[0]!.messages.filter((m) => m.role === 'user').at(-1)!.content);

describe('the research focus of a conversation', () => {
  beforeEach(() => {
    localStorage.clear();
    newChatResearchPrompt.forget();
  });

  it('a new chat takes over the focus chosen before it existed', async () => {
    newChatResearchPrompt.set('legal');
    const h = await serverChat('research');
    h.scripts.push([{ delta: 'Answer.' }]);
    expect(await h.runner.sendUserMessage('What changed in the water rules?')).toBe(true);
    expect(lastUserText(h)).toContain('LEGAL FOCUS');
    expect(chosenResearchPromptId('c1')).toBe('legal');
    expect(newChatResearchPrompt.get()).toBeNull();
  });

  it.each([
    {
      name: 'research depth, chosen focus',
      depth: 'research' as const,
      choose: 'legal',
      sees: 'LEGAL FOCUS',
    },
    {
      name: 'research depth, nothing chosen',
      depth: 'research' as const,
      choose: null,
      sees: 'GENERAL FOCUS',
    },
    {
      name: 'a choice no longer offered',
      depth: 'research' as const,
      choose: 'gone',
      sees: 'GENERAL FOCUS',
    },
    { name: 'standard depth', depth: 'expert' as const, choose: 'legal', sees: null },
  ])('$name', async ({ depth, choose, sees }) => {
    if (choose) chooseResearchPrompt('c1', choose);
    const h = await serverChat(depth);
    h.scripts.push([{ delta: 'Answer.' }]);
    const question = 'What changed in the water rules this year?';
    expect(await h.runner.sendUserMessage(question)).toBe(true);
    const sent = lastUserText(h);
    for (const focus of ['LEGAL FOCUS', 'GENERAL FOCUS'])
      expect(sent.includes(focus)).toBe(focus === sees);
    if (sees) {
      // Right above the user's text, under the search guidance.
      expect(sent.endsWith(`${sees}\n\n---\n\n${question}`)).toBe(true);
    }
  });
});

describe('editing the message from the search review', () => {
  let unsubscribe: () => void = () => undefined;
  afterEach(() => unsubscribe());

  it('takes the send back into the composer and leaves nothing in the chat', async () => {
    const asked: string[][] = [];
    unsubscribe = searchPrompts.subscribe((prompt) => {
      if (prompt?.kind !== 'preview') return;
      asked.push(prompt.request.queries);
      searchPrompts.answer(prompt.id, 'edit_message');
    });
    // No model id: the model does not get the web tools, the search runs before the send.
    const h = await chat(
      {
        ...DEFAULT_SEARCH_SETTINGS,
        mode: 'client',
        clientSearchUrl: 'http://127.0.0.1:9/search?q={query}',
        previewSearchQueriesBeforeRun: true,
      },
      { depth: 'expert', modelId: null },
    );
    const question = 'Latest harbour tide tables for Saturday';
    await h.runner.sendUserMessage(question);
    expect(asked).toHaveLength(1);
    expect(h.requests).toHaveLength(0);
    expect(h.screen.composer).toEqual({ text: question, attachments: [] });
    expect(await storedMessages(h)).toEqual([]);
  });
});

describe('the research admission before a research reply with web tools', () => {
  let gateway: LoopbackServer;
  let answer: { status: number; body: unknown };
  beforeAll(async () => {
    gateway = await startLoopbackServer({
      'POST /api/search/admit': (_req, res) => sendJson(res, answer.body, answer.status),
    });
  });
  afterAll(() => gateway.close());
  beforeEach(async () => {
    localStorage.clear();
    gateway.requests.length = 0;
    installFakeShell({ auth_set_access_token: () => null, auth_get_access_token: () => 'tok' });
    localStorage.setItem('quorvel.auth.apiBaseUrl', gateway.url);
    await setStoredAccessToken('tok');
  });
  afterEach(() => resetTokenMemoryForTests());

  const admits = () => gateway.requests.filter((r) => r.path === '/api/search/admit');

  it.each([
    { name: 'not asked at standard depth', depth: 'expert', status: 429, body: {}, refused: false },
    { name: 'admitted', status: 200, body: { quota: {} }, refused: false },
    { name: 'no such endpoint', status: 404, body: { error: 'not_found' }, refused: false },
    {
      name: 'quota used up',
      status: 429,
      body: { error: 'research_quota_exceeded', retryAfterMs: 7_200_000 },
      refused: true,
    },
    { name: 'refused without a code', status: 403, body: {}, refused: true },
  ])('$name', async ({ depth = 'research', status, body, refused }) => {
    answer = { status, body };
    const h = await serverChat(depth as 'expert' | 'research');
    h.scripts.push([{ delta: 'Researched answer.' }]);
    expect(await h.runner.sendUserMessage('Survey the harbour studies of this decade')).toBe(true);
    expect(admits()).toHaveLength(depth === 'research' ? 1 : 0);
    for (const admit of admits()) {
      expect(JSON.parse(admit.body)).toEqual({ mode: 'research' });
      expect(admit.headers.authorization).toBe('Bearer tok');
    }
    const reply = (await storedMessages(h)).at(-1)!.content;
    if (!refused) {
      expect(h.requests).toHaveLength(1);
      expect(reply).toBe('Researched answer.');
      return;
    }
    expect(h.requests).toHaveLength(0);
    const alert = h.screen.alerts.at(-1)!;
    expect(alert.title).toBe(h.env.t('alert.researchQuotaTitle'));
    expect(reply).toBe(errorReply(alert.body!));
  });
});
