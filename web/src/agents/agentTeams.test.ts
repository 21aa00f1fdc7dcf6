import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { setStoredAccessToken, resetTokenMemoryForTests } from '@/auth/tokenStorage';
import { translate } from '@/locales/i18n';
import { installFakeShell } from '@/testing/fakeShell';
import { sendJson, startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import { renumberTeamCitations } from './agentTeamCitations';
import { buildPlannerContext, ensureResearchWorker, parsePlannerReply } from './agentTeamPlan';
import {
  blockingReason,
  consume_agent_team_quota,
  errorBodyKey,
  mergeAgentTeamQuota,
  normalizeAgentTeamQuota,
  teamConcurrency,
} from './agentTeamQuota';
import { buildSynthesizerMessages } from './agentTeamSynthesis';
import type { TeamModelPort } from './agentTeamWorkers';
import { run_agent_team } from './runAgentTeam';
import { suggest_agent_team } from './suggestAgentTeam';

const t = (key: Parameters<typeof translate>[1], params?: Record<string, string | number>) =>
  translate('en', key, params);
const worker = (role: string, brief: string, id?: string) => ({
  ...(id ? { id } : {}),
  role,
  brief,
  context_refs: [],
});

describe('planner replies', () => {
  it('reads a fenced reply and keeps the first maxWorkers valid workers', () => {
    const reply =
      '```json\n' +
      JSON.stringify({
        workers: [
          worker('research', 'a'),
          worker('bogus', 'x'),
          worker('analysis', 'b'),
          worker('critique', 'c'),
          worker('research', 'd'),
          worker('analysis', 'e'),
          worker('critique', 'f'),
        ],
        synthesis_brief: ' merge ',
      }) +
      '\n```';
    const out = parsePlannerReply(reply, 3);
    expect(out.ok && out.plan.workers.map((w) => w.brief)).toEqual(['a', 'b', 'c']);
    expect(out.ok && out.plan.synthesis_brief).toBe('merge');
  });

  it.each([
    [
      'one valid worker',
      JSON.stringify({ workers: [worker('research', 'a'), worker('research', '  ')] }),
      'too_few_workers',
    ],
    ['not JSON', 'sure! here is a plan', 'invalid_json'],
  ])('%s falls back with %s', (_name, reply, reason) => {
    expect(parsePlannerReply(reply, 4)).toEqual({ ok: false, fallback: true, reason });
  });

  it('names a worker without id by role and brief head', () => {
    const out = parsePlannerReply(
      JSON.stringify({
        workers: [
          worker('analysis', 'Compare the two databases for latency'),
          worker('critique', 'c', 'k'),
        ],
      }),
      4,
    );
    expect(out.ok && out.plan.workers[0]!.id).toBe('analysis-Compare the two database');
  });

  it('puts a research worker first and drops critique when two are asked for', () => {
    const plan = {
      workers: [worker('analysis', 'a', 'a'), worker('critique', 'c', 'c')] as never,
      synthesis_brief: 's',
    };
    expect(ensureResearchWorker(plan, 'topic', 2).workers.map((w) => w.role)).toEqual([
      'research',
      'analysis',
    ]);
  });

  it('redacts the conversation it shows the planner', () => {
    const context = buildPlannerContext(
      [{ role: 'user', text: 'my mail is ada@example.com, compare dbs' }],
      'and 4111 1111 1111 1111?',
    );
    expect(context.contextPrompt).not.toContain('ada@example.com');
    expect(context.contextPrompt).toContain('Current user message:\nand [redacted-number]?');
  });
});

describe('quota rules', () => {
  it.each([
    ['taste', 3, 2],
    ['deep', 4, 3],
    ['standard', 4, 3],
  ] as const)('concurrency of %s with %s workers asking 3 is %s', (mode, workers, expected) => {
    expect(teamConcurrency(3, mode, workers)).toBe(expected);
  });

  it('an hourly limit reached gives the hourly text with its limit', () => {
    const quota = normalizeAgentTeamQuota({
      mode: 'standard',
      allowed: false,
      hourlyLimit: 5,
      hourlyUsed: '5',
    })!;
    const reason = blockingReason(quota);
    expect(reason).toBe('hourly');
    expect(errorBodyKey(undefined, reason, quota.mode)).toBe('agentTeams.error.quotaHourly');
    expect(t('agentTeams.error.quotaHourly', { hourlyLimit: quota.hourlyLimit })).toContain('5');
  });

  it('merging keeps the larger usage when an older status arrives', () => {
    const shown = normalizeAgentTeamQuota({
      mode: 'deep',
      allowed: false,
      dailyUsed: 4,
      monthlyUsed: 9,
      hourlyUsed: 1,
      packCredits: 1,
    });
    const older = normalizeAgentTeamQuota({
      mode: 'deep',
      allowed: true,
      dailyUsed: 3,
      monthlyUsed: 9,
      hourlyUsed: 2,
      packCredits: 5,
    });
    expect(mergeAgentTeamQuota(shown, older)).toMatchObject({
      dailyUsed: 4,
      hourlyUsed: 2,
      packCredits: 1,
      allowed: false,
    });
  });

  it('a quota reply without a text mode is no quota', () => {
    expect(normalizeAgentTeamQuota({ allowed: true })).toBeNull();
  });
});

describe('citations and synthesis', () => {
  it('renumbers markers across workers by URL', () => {
    const a = {
      content: 'A says [1].',
      searchHits: [{ title: 'u', url: 'https://u.example/', snippet: '', refIndex: 1 }],
    };
    const b = {
      content: 'B says [1], also [1, 2] and [7] and [1](link).',
      searchHits: [
        { title: 'v', url: 'https://v.example/', snippet: '', refIndex: 1 },
        { title: 'u again', url: 'https://u.example/#frag', snippet: '', refIndex: 2 },
      ],
    };
    const out = renumberTeamCitations([a, b]);
    expect(out.workers.map((w) => w.content)).toEqual([
      'A says [1].',
      'B says [2], also [2, 1] and [7] and [1](link).',
    ]);
    expect(out.hits.map((h) => h.url)).toEqual(['https://u.example/', 'https://v.example/']);
  });

  it('the synthesis lists only ok workers and the catalog', () => {
    const [system, user] = buildSynthesizerMessages({
      userText: 'q',
      plan: { workers: [], synthesis_brief: 'merge it' },
      workers: [
        { id: 'r', role: 'research', brief: '', ok: true, content: 'facts [1]' },
        { id: 'c', role: 'critique', brief: '', ok: false, content: '', error: 'x' },
      ],
      priorContext: [
        { role: 'system', content: 'be kind' },
        { role: 'assistant', content: 'x' },
      ],
      searchHits: [{ title: 'T', url: 'https://t.example/', snippet: '', refIndex: 1 }],
    });
    expect(system).toEqual({ role: 'system', content: 'be kind' });
    expect(user!.content).toContain('### research (r)\nfacts [1]');
    expect(user!.content).not.toContain('### critique');
    expect(user!.content).toContain('[1] T — https://t.example/');
  });
});

describe('suggest_agent_team', () => {
  it.each([
    ['Compare Postgres and MySQL for analytics', true, 'multi_part'],
    ['what are the trade-offs here', true, 'multi_part'],
    ['Please cover:\n1. cost\n2. speed', true, 'numbered_list'],
    ['Is it fast? And is it cheap?', true, 'multi_question'],
    ['x'.repeat(280), true, 'long_prompt'],
    ['thanks!', false, 'trivial'],
    ['tell me about rust', false, 'substantive'],
    ['对比一下这两个方案', true, 'multi_part'],
  ])('%s', (text, suggest, reason) => {
    expect(suggest_agent_team(text)).toEqual({ suggest, reason });
  });
});

describe('a team run against a loopback gateway', () => {
  let gateway: LoopbackServer;
  let consumeReply: { status: number; body: unknown } = { status: 200, body: {} };
  const quota = { mode: 'deep', allowed: true, maxWorkers: 4, hourlyLimit: 10 };
  beforeAll(async () => {
    gateway = await startLoopbackServer({
      'GET /api/agent-teams/quota': (_r, res) => sendJson(res, quota),
      'POST /api/agent-teams/consume': (_r, res) =>
        sendJson(res, consumeReply.body, consumeReply.status),
    });
  });
  afterAll(() => gateway.close());
  afterEach(() => resetTokenMemoryForTests());

  async function signIn() {
    installFakeShell({ auth_set_access_token: () => null, auth_get_access_token: () => 'tok' });
    window.localStorage.setItem('quorvel.auth.apiBaseUrl', gateway.url);
    await setStoredAccessToken('tok');
  }

  it('a consume reply 200 without status counts as quota exceeded', async () => {
    await signIn();
    consumeReply = { status: 200, body: { ok: true } };
    expect(
      await consume_agent_team_quota({ sendId: 's', workerCount: 3, concurrentSlots: 3 }),
    ).toMatchObject({ ok: false, error: 'agent_teams_quota_exceeded' });
  });

  it('plans, consumes one run, runs the workers and merges renumbered sources', async () => {
    await signIn();
    consumeReply = { status: 200, body: { status: { ...quota, dailyUsed: 1 } } };
    const plan = {
      workers: [
        worker('research', 'find facts', 'r'),
        worker('analysis', 'analyse', 'a'),
        worker('critique', 'criticise', 'c'),
      ],
      synthesis_brief: 'merge',
    };
    let synthesis = '';
    const port: TeamModelPort = {
      complete: async ({ purpose, messages }) => {
        if (purpose === 'plan') return JSON.stringify(plan);
        return `${messages[1]!.content.split('\n')[1]} done`;
      },
      streamSynthesis: async ({ messages, onDelta }) => {
        synthesis = messages.at(-1)!.content;
        onDelta('final');
        return 'final';
      },
    };
    const progress: string[] = [];
    const result = await run_agent_team({
      sendId: 'send-1',
      userText: 'Compare A and B',
      priorTurns: [],
      systemMessages: [],
      conversationId: 'agent-teams:chat',
      port,
      mainModel: 'model-x',
      maxWorkers: 3,
      translate: t,
      onWorkerProgress: (p) => progress.push(p.map((w) => w.status).join(',')),
    });
    expect(result.ok).toBe(true);
    expect(progress.at(-1)).toBe('done,done,done');
    expect(synthesis).toContain('### analysis (a)\nanalyse done');
    const consume = gateway.requests.find(
      (r) => r.path === '/api/agent-teams/consume' && r.body.includes('send-1'),
    )!;
    expect(JSON.parse(consume.body)).toEqual({
      send_id: 'send-1',
      worker_count: 3,
      concurrent_slots: 3,
    });
  });

  it('falls back with too_few_workers when the planner gives one worker', async () => {
    await signIn();
    const port: TeamModelPort = {
      complete: async () => JSON.stringify({ workers: [worker('research', 'only')] }),
      streamSynthesis: async () => '',
    };
    const result = await run_agent_team({
      sendId: 's',
      userText: 'Compare A and B',
      priorTurns: [],
      systemMessages: [],
      conversationId: 'c',
      port,
      mainModel: 'm',
      maxWorkers: 3,
      translate: t,
    });
    expect(result).toEqual({ ok: false, fallback: true, reason: 'too_few_workers' });
  });
});
