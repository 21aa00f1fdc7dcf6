import { errorReply } from './replyRepair';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { agentTeamSession } from '@/agents/agentTeamSession';
import { reportAgentTeamRun } from '@/agents/agentTeamUsage';
import type { TeamModelPort } from '@/agents/agentTeamWorkers';
import { resetTokenMemoryForTests, setStoredAccessToken } from '@/auth/tokenStorage';
import { DEFAULT_SEARCH_SETTINGS } from '@/search/searchSettings';
import { readAssistantMeta } from '../reply/assistantMeta';
import { installFakeShell } from '@/testing/fakeShell';
import { sendJson, startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import { createPlannedTurnHarness, storedMessages, type TurnHarness } from './turnTestHarness';
import { createTeamTurn, priorTurnsOf } from './turnAgentTeam';

// A send run as an agent team through the real turn: the quota and consume calls against a
// loopback gateway, the model calls through a scripted team port.
describe('a send run as an agent team', () => {
  let gateway: LoopbackServer;
  let quota: Record<string, unknown>;
  const consumed: string[] = [];
  let usageArrived: Promise<unknown> = Promise.resolve();
  let usageReceived: (body: unknown) => void = () => undefined;
  const plan = {
    workers: [
      { id: 'r', role: 'research', brief: 'Find facts', context_refs: [] },
      { id: 'a', role: 'analysis', brief: 'Compare', context_refs: [] },
    ],
    synthesis_brief: 'Merge both views',
  };

  beforeAll(async () => {
    gateway = await startLoopbackServer({
      'GET /api/agent-teams/quota': (_r, res) => sendJson(res, quota),
      'POST /api/agent-teams/consume': (req, res) => {
        consumed.push(req.body);
        sendJson(res, { status: { ...quota, dailyUsed: 1 } });
      },
      'POST /api/metrics/agent-team-run': (req, res) => {
        usageReceived(JSON.parse(req.body));
        sendJson(res, { ok: true });
      },
    });
  });
  afterAll(() => gateway.close());
  beforeEach(async () => {
    quota = { mode: 'deep', allowed: true, maxWorkers: 4, dailyLimit: 5 };
    consumed.length = 0;
    gateway.requests.length = 0;
    usageArrived = new Promise((resolve) => (usageReceived = resolve));
    agentTeamSession.reset();
    installFakeShell({ auth_set_access_token: () => null, auth_get_access_token: () => 'tok' });
    window.localStorage.setItem('quorvel.auth.apiBaseUrl', gateway.url);
    await setStoredAccessToken('tok');
  });
  afterEach(() => resetTokenMemoryForTests());

  const usagePosts = () => gateway.requests.filter((r) => r.path.startsWith('/api/metrics/'));

  function chat(plannerReply: string): { h: TurnHarness; teamsAsked: boolean[] } {
    const teamsAsked: boolean[] = [];
    const port: TeamModelPort = {
      complete: async ({ purpose, messages }) =>
        purpose === 'plan' ? plannerReply : `View on ${messages[1]!.content.split('\n')[1]}`,
      streamSynthesis: async ({ onDelta }) => {
        onDelta('The team');
        onDelta('The team agrees.');
        return 'The team agrees.';
      },
    };
    const h: TurnHarness = createPlannedTurnHarness(
      { ...DEFAULT_SEARCH_SETTINGS, mode: 'server', searchRawPromptConsent: 'deny' },
      (options) => teamsAsked.push(options.agentTeamActive),
      {
        agentTeam: () =>
          createTeamTurn({
            port: () => port,
            search: null,
            maxWorkers: 3,
            randomId: () => 'send-1',
            reportRun: (run) =>
              reportAgentTeamRun(
                {
                  chatHistoryTtlDays: 7,
                  metricsIngestEnabled: true,
                  metricsIngestUrl: `${gateway.url}/api/metrics/query`,
                  accountTier: 'pro',
                },
                gateway.url,
                run,
              ),
            t: (key, params) => h.env.t(key, params),
          }),
      },
    );
    return { h, teamsAsked };
  }

  it('stores the synthesis with the team detail, sends no tools and switches the toggle off', async () => {
    agentTeamSession.setOn(true);
    const { h, teamsAsked } = chat(JSON.stringify(plan));
    expect(await h.runner.sendUserMessage('Compare Postgres and MySQL')).toBe(true);
    expect(teamsAsked).toEqual([true]);
    expect(h.requests).toHaveLength(0);
    const reply = (await storedMessages(h)).at(-1)!.content;
    const { body, meta } = readAssistantMeta(reply);
    expect(body.trim()).toBe('The team agrees.');
    expect(meta.agentTeamDetail).toMatchObject({
      runtime: 'hosted',
      synthesisBrief: 'Merge both views',
      workers: [
        { id: 'r', role: 'research', ok: true, summary: 'View on Find facts' },
        { id: 'a', role: 'analysis', ok: true, summary: 'View on Compare' },
      ],
    });
    // The workers' chips went from queued through working to done, and were cleared at the end.
    const workerStates = h.screen.progress.map((p) =>
      p.agentWorkers.map((w) => `${w.role}:${w.status}`).join(' '),
    );
    expect(workerStates).toContain('research:pending analysis:pending');
    expect(workerStates).toContain('research:done analysis:done');
    expect(workerStates.some((line) => line.includes('running'))).toBe(true);
    expect(h.screen.progress.at(-1)).toEqual({ searchQueries: [], agentWorkers: [] });
    expect(consumed.map((b) => JSON.parse(b).send_id)).toEqual(['send-1']);
    expect(agentTeamSession.get()).toMatchObject({ on: false, quota: { dailyUsed: 1 } });
    // The usage record of the run, once, with nothing of the conversation in it.
    expect(await usageArrived).toEqual({ mode: 'deep', workerCount: 2, accountTier: 'pro' });
    expect(usagePosts()).toHaveLength(1);
  });

  it('goes on as a normal reply when the plan cannot be read', async () => {
    const { h } = chat('no plan today');
    h.scripts.push([{ delta: 'A single answer.' }]);
    expect(await h.runner.sendUserMessage('Compare Postgres and MySQL')).toBe(true);
    expect(h.requests).toHaveLength(1);
    expect((await storedMessages(h)).at(-1)!.content).toBe('A single answer.');
    expect(consumed).toEqual([]);
    expect(usagePosts()).toEqual([]);
  });

  it('ends the send with the refusal when the quota is used up', async () => {
    quota = { mode: 'standard', allowed: false, dailyLimit: 2, dailyUsed: 2 };
    const { h } = chat(JSON.stringify(plan));
    expect(await h.runner.sendUserMessage('Compare Postgres and MySQL')).toBe(true);
    expect(h.requests).toHaveLength(0);
    const alert = agentTeamSession.get().alert!;
    expect(alert).toMatchObject({
      title: h.env.t('agentTeams.error.quota'),
      showProPlusUpgrade: true,
    });
    expect((await storedMessages(h)).at(-1)!.content).toBe(errorReply(alert.body));
    expect(usagePosts()).toEqual([]);
  });
});

describe('the prior turns of the planner', () => {
  it('keeps user texts and usable answers before the current message', () => {
    const m = (role: 'user' | 'assistant', content: string) => ({
      id: content,
      role,
      content,
      timestamp: 0,
    });
    expect(
      priorTurnsOf([
        m('user', 'First question'),
        m('assistant', '**Error** — failed'),
        m('user', 'Second question'),
        m('assistant', 'An answer'),
        m('user', 'Current'),
      ]),
    ).toEqual([
      { role: 'user', text: 'First question' },
      { role: 'user', text: 'Second question' },
      { role: 'assistant', text: 'An answer' },
    ]);
  });
});
