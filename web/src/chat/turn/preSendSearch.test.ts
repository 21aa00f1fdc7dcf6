import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell } from '@/testing/fakeShell';
import { sendJson, startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import { search_endpoint_key } from '@/search/pipeline/consent';
import { DEFAULT_SEARCH_SETTINGS, type SearchSettings } from '@/search/searchSettings';
import { createTurnHarness, storedMessages } from './turnTestHarness';
import { planTurnTools } from './turnTools';

// The search before the request, against real HTTP servers on loopback: the gateway's search
// orchestrator and the user's own search endpoint. The model gets no web tools (no model id),
// so the search runs before the request.
describe('the search before the request', () => {
  let gateway: LoopbackServer;
  let ownSearch: LoopbackServer;
  let orchestratorFails = false;
  beforeAll(async () => {
    gateway = await startLoopbackServer({
      'POST /api/search/orchestrate': (_req, res) =>
        orchestratorFails
          ? sendJson(res, { error: 'upstream_down' }, 502)
          : sendJson(res, { contextMarkdown: '1. **Tide table** — https://tides.example/1' }),
    });
    ownSearch = await startLoopbackServer({
      'POST /search': (_req, res) =>
        sendJson(res, {
          results: [{ title: 'Tide table', url: 'https://tides.example/1', snippet: 'noon' }],
        }),
    });
  });
  afterAll(async () => {
    await gateway.close();
    await ownSearch.close();
  });
  beforeEach(() => {
    gateway.requests.length = 0;
    ownSearch.requests.length = 0;
    orchestratorFails = false;
    localStorage.clear();
    delete window.__QUORVEL_SHELL__;
    delete window.__QUORVEL_DESKTOP__;
  });

  function settingsWith(patch: Partial<SearchSettings>): SearchSettings {
    const settings: SearchSettings = {
      ...DEFAULT_SEARCH_SETTINGS,
      mode: 'server',
      serverOrchestratorUrl: `${gateway.url}/api/search/orchestrate`,
      ...patch,
    };
    return {
      ...settings,
      searchRawPromptConsent: patch.searchRawPromptConsent ?? 'allow_redacted',
      searchRawPromptConsentEndpointKey: search_endpoint_key(settings),
    };
  }

  const rows: {
    name: string;
    localInference: boolean;
    settings: () => Partial<SearchSettings>;
    orchestratorFails?: boolean;
    alert: string | null;
    /** The notice above the composer. */
    notice?: string;
    gatewayCalls: number;
    ownCalls: number;
    /** The query chips' states as the search reported them. */
    queryStates?: string[];
    /** The page's gateway is the loopback one. */
    gatewayBase?: boolean;
  }[] = [
    {
      name: 'a local chat without its own endpoint sends nothing and says what to set up',
      localInference: true,
      settings: () => ({}),
      alert: 'Set up your own web search',
      gatewayCalls: 0,
      ownCalls: 0,
    },
    {
      name: 'a local chat searches through its own endpoint, never the gateway',
      localInference: true,
      settings: () => ({ mode: 'client', clientSearchUrl: `${ownSearch.url}/search` }),
      alert: null,
      gatewayCalls: 0,
      ownCalls: 1,
      queryStates: ['pending', 'searching', 'done'],
    },
    {
      name: "without an orchestrator of the user's own, the gateway's is asked",
      localInference: false,
      settings: () => ({ serverOrchestratorUrl: '' }),
      gatewayBase: true,
      alert: null,
      gatewayCalls: 1,
      ownCalls: 0,
      queryStates: ['pending', 'done'],
    },
    {
      name: 'a failed search is told and the message still goes',
      localInference: false,
      settings: () => ({}),
      orchestratorFails: true,
      alert: null,
      notice: 'Search could not run',
      gatewayCalls: 1,
      ownCalls: 0,
      queryStates: ['pending', 'failed'],
    },
    {
      name: 'a refused consent is told',
      localInference: false,
      settings: () => ({ searchRawPromptConsent: 'deny' }),
      alert: 'Web search skipped',
      gatewayCalls: 0,
      ownCalls: 0,
    },
  ];

  it.each(rows)('$name', async (row) => {
    orchestratorFails = row.orchestratorFails ?? false;
    if (row.gatewayBase) {
      // The desktop reads its gateway from the stored address.
      installFakeShell({ auth_get_access_token: () => 'tok', auth_set_access_token: () => null });
      localStorage.setItem('quorvel.auth.apiBaseUrl', gateway.url);
    }
    const settings = settingsWith(row.settings());
    const h = createTurnHarness({
      searchPlan: (chatId, entry, options) =>
        planTurnTools({
          chatId,
          userText: entry.text,
          modelId: null,
          chatSearchEnabled: true,
          chatSearchExperience: null,
          researchSearchAllowed: false,
          localInference: row.localInference,
          agentTeamActive: options.agentTeamActive,
          t: (key, params) => h.env.t(key, params),
          settings,
        }),
    });
    await h.store.createChat('c1');
    h.screen.active = 'c1';
    h.scripts.push([{ delta: 'High water is at noon.' }]);
    expect(
      await h.runner.sendUserMessage(
        'What is the latest news about the tide tables published for Brest harbour in 2026?',
      ),
    ).toBe(true);

    expect(h.screen.alerts.map((a) => a.title)).toEqual(row.alert ? [row.alert] : []);
    expect(h.screen.searchFailure?.title).toBe(row.notice);
    expect(gateway.requests).toHaveLength(row.gatewayCalls);
    expect(ownSearch.requests).toHaveLength(row.ownCalls);
    expect((await storedMessages(h)).at(-1)!.content).toMatch(/^High water is at noon\./);
    const states = h.screen.progress.flatMap((p) => p.searchQueries.map((q) => q.status));
    expect([...new Set(states)]).toEqual(row.queryStates ?? []);
    expect(h.screen.progress.at(-1)?.searchQueries ?? []).toEqual([]);
    if (row.orchestratorFails) {
      expect(h.screen.searchFailure!.body).toMatch(/^Standard search server/);
      // The next send's search takes the notice away.
      orchestratorFails = false;
      await h.runner.sendUserMessage('And the tide tables for Saint-Malo harbour in 2026?');
      expect(h.screen.searchFailure).toBeNull();
    }
  });
});
