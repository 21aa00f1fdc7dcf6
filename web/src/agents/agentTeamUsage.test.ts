import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ServerConfig } from '@/gateway/serverConfig';
import { sendJson, startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import { reportAgentTeamRun } from './agentTeamUsage';

describe('the usage record of a team run', () => {
  let metrics: LoopbackServer;
  let arrived: (path: string, body: unknown) => void = () => undefined;
  beforeAll(async () => {
    metrics = await startLoopbackServer({
      'POST /ingest/agent-team-run': (req, res) => {
        arrived(req.path, JSON.parse(req.body));
        sendJson(res, { ok: true });
      },
    });
  });
  afterAll(() => metrics.close());
  afterEach(() => vi.restoreAllMocks());

  it.each([
    {
      ending: '/query',
      tier: 'pro_plus' as const,
      body: { mode: 'deep', workerCount: 3, accountTier: 'pro_plus' },
    },
    { ending: '', tier: undefined, body: { mode: 'deep', workerCount: 3 } },
  ])('posts {mode, workerCount, accountTier} next to "$ending"', async ({ ending, tier, body }) => {
    const received = new Promise<[string, unknown]>((resolve) => (arrived = (...a) => resolve(a)));
    reportAgentTeamRun(
      {
        chatHistoryTtlDays: 7,
        metricsIngestEnabled: true,
        metricsIngestUrl: `${metrics.url}/ingest${ending}`,
        ...(tier ? { accountTier: tier } : {}),
      },
      metrics.url,
      { mode: 'deep', workerCount: 3 },
    );
    expect(await received).toEqual(['/ingest/agent-team-run', body]);
  });

  it.each<[string, ServerConfig, string]>([
    [
      'metrics switched off',
      { chatHistoryTtlDays: 7, metricsIngestUrl: 'http://127.0.0.1:9/q' },
      'http://gw',
    ],
    [
      'no address with an absolute API base',
      { chatHistoryTtlDays: 7, metricsIngestEnabled: true },
      'http://gw',
    ],
  ])('sends nothing with %s', (_name, config, apiBase) => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    reportAgentTeamRun(config, apiBase, { mode: 'standard', workerCount: 2 });
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('never throws when the address cannot be reached', () => {
    expect(() =>
      reportAgentTeamRun(
        {
          chatHistoryTtlDays: 7,
          metricsIngestEnabled: true,
          metricsIngestUrl: 'http://127.0.0.1:1/query',
        },
        'http://gw',
        { mode: 'taste', workerCount: 2 },
      ),
    ).not.toThrow();
  });
});
