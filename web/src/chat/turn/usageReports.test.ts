// What the page reports while the gateway switches metrics on, checked at a real metrics
// address on loopback: one record per stored user message (the folder only when it was filed
// automatically), one per skill sent, one per repetition stop; none carries the conversation.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { UsageMetrics } from '@/gateway/usageEvents';
import type { PendingSkill } from '@/skills/skillDraftForm';
import { sendJson, startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import { installQualityIncidentReports } from '../reply/qualityIncidents';
import { setQualityIncidentReporter, stopOnRepeat } from '../stopOnRepeat';
import { createTurnHarness, storedMessages } from './turnTestHarness';

const SKILL: PendingSkill = {
  kind: 'published',
  id: 's1',
  title: 'Summarise',
  description: 'Short summaries',
  steps: ['Read'],
  semver: '1.0.0',
};

let metrics: LoopbackServer;
let arrived: { path: string; body: unknown }[] = [];
let waiters: { count: number; resolve: () => void }[] = [];

/** Resolves once `count` records have arrived in all. */
function received(count: number): Promise<void> {
  if (arrived.length >= count) return Promise.resolve();
  return new Promise((resolve) => waiters.push({ count, resolve }));
}

beforeAll(async () => {
  const record = (req: { path: string; body: string }, res: Parameters<typeof sendJson>[0]) => {
    arrived.push({ path: req.path, body: JSON.parse(req.body) as unknown });
    waiters.filter((w) => arrived.length >= w.count).forEach((w) => w.resolve());
    sendJson(res, { ok: true });
  };
  metrics = await startLoopbackServer({
    'POST /m/query': record,
    'POST /m/skill-attach': record,
    'POST /m/quality-incident': record,
  });
});
afterAll(() => metrics.close());
afterEach(() => {
  arrived = [];
  waiters = [];
  setQualityIncidentReporter(null);
});

const on = (): UsageMetrics => ({ url: `${metrics.url}/m/query`, accountTier: 'pro' });

describe('usage reports of a send', () => {
  it('reports each stored message and its skill; a regenerate reports nothing', async () => {
    const h = createTurnHarness({ metrics: on });
    h.screen.openDraft();
    h.scripts.push([{ delta: 'One.' }], [{ delta: 'Again.' }], [{ delta: 'Two.' }]);
    await h.runner.sendUserMessage('Private words', { skill: SKILL });
    const chatId = h.screen.active!;
    await received(2);
    const [user] = await storedMessages(h);
    await h.runner.sendUserMessage('Private words', {
      skipAddUser: true,
      insertAssistantAfterMessageId: user!.id,
      targetChatId: chatId,
    });
    // Filed automatically after the regenerate: a record of the regenerate would lack it.
    await h.store.setChatCategoryPath(chatId, ['Finance']);
    await h.runner.sendUserMessage('More private words');
    await received(3);
    expect(arrived).toEqual([
      { path: '/m/query', body: { accountTier: 'pro' } },
      {
        path: '/m/skill-attach',
        body: { skillKind: 'published', skillId: 's1', accountTier: 'pro' },
      },
      { path: '/m/query', body: { categoryPath: ['Finance'], accountTier: 'pro' } },
    ]);
  });

  it('leaves out a folder the user chose', async () => {
    const h = createTurnHarness({ metrics: () => ({ url: `${metrics.url}/m/query` }) });
    h.screen.newChatTargetCategoryPath = () => ['Mine'];
    h.screen.openDraft();
    h.scripts.push([{ delta: 'Fine.' }]);
    await h.runner.sendUserMessage('Hello');
    await received(1);
    expect(arrived).toEqual([{ path: '/m/query', body: {} }]);
  });

  it('a metrics address that cannot be reached leaves the turn as it was', async () => {
    const closed = await startLoopbackServer({});
    await closed.close();
    const h = createTurnHarness({ metrics: () => ({ url: `${closed.url}/m/query` }) });
    h.screen.openDraft();
    h.scripts.push([{ delta: 'Answer.' }]);
    expect(await h.runner.sendUserMessage('Hi', { skill: SKILL })).toBe(true);
    expect((await storedMessages(h)).map((m) => m.content)).toEqual(['Hi', 'Answer.']);
    expect(h.screen.alerts).toEqual([]);
  });
});

describe('the repetition stop report', () => {
  const loop = `A fine start. ${'ha '.repeat(40)}`;

  it('posts what fired, with the tier, and nothing while metrics are off', async () => {
    let current: UsageMetrics | null = { url: `${metrics.url}/m/query`, accountTier: 'free' };
    installQualityIncidentReports(() => current);
    expect(stopOnRepeat(loop, { transport: 'kiv' }).stopped).toBe(true);
    stopOnRepeat(loop, { transport: 'ollama', accountTier: 'pro' });
    await received(2);
    current = null;
    stopOnRepeat(loop, { transport: 'kiv' });
    current = { url: `${metrics.url}/m/query` };
    stopOnRepeat(loop, { transport: 'vllm' });
    await received(3);
    expect(arrived.map((a) => a.body)).toEqual([
      {
        incidentType: 'stop_on_repeat',
        transport: 'kiv',
        pattern: 'short_token',
        accountTier: 'free',
      },
      {
        incidentType: 'stop_on_repeat',
        transport: 'ollama',
        pattern: 'short_token',
        accountTier: 'pro',
      },
      { incidentType: 'stop_on_repeat', transport: 'vllm', pattern: 'short_token' },
    ]);
    expect(arrived.every((a) => a.path === '/m/quality-incident')).toBe(true);
  });
});
