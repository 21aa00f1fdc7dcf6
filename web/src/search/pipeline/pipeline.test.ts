import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { translate } from '@/locales/i18n';
import { sendJson, startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import { defaultSearchSettings, type SearchSettings } from '../searchSettings';
import { admit_research_search, search_quota_alert } from './admission';
import { prepare_search_queries, search_endpoint_key, search_endpoint_label } from './consent';
import { classify_trivial_message, decide_web_search } from './decide';
import { call_search_orchestrator } from './orchestrator';
import { run_pre_send_search, sourcesFromMarkdown } from './preSendSearch';
import {
  admitSearchCall,
  enrich_research_hits,
  injected_context,
  resetSearchPipelineStateForTests,
  runSearchAugmentation,
} from './searchAugmentation';

const t = (key: Parameters<typeof translate>[1], params?: Record<string, string | number>) =>
  translate('en', key, params);

let peer: LoopbackServer;
beforeAll(async () => {
  const ndjson =
    (lines: unknown[], end = true) =>
    (_req: unknown, res: import('node:http').ServerResponse) => {
      res.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
      res.write(lines.map((l) => JSON.stringify(l)).join('\n') + '\n\n');
      if (end) res.end();
    };
  peer = await startLoopbackServer({
    'POST /orchestrate': ndjson(
      [
        { type: 'status', phase: 'search_query', detail: 'q2' },
        { type: 'status', phase: 'bogus' },
        { type: 'progress', phase: 'search', detail: 'query: something' },
        {
          type: 'result',
          result: {
            contextMarkdown: '### Web search results\n1. **A** — https://a.example/',
            queries: ['q1', 'q2'],
            results: [
              { title: 'A', url: 'https://a.example/' },
              { title: '', url: 'https://dropped.example/' },
            ],
          },
        },
      ],
      false,
    ),
    'POST /orchestrate-no-result': ndjson([{ type: 'status', phase: 'mode' }]),
    'POST /orchestrate-json': (_r, res) =>
      sendJson(res, { results: [{ title: 'J', url: 'https://j.example/' }] }),
    'POST /orchestrate-quota': (_r, res) =>
      sendJson(
        res,
        {
          error: 'research_quota_exceeded',
          retryAfterMs: 7_200_000,
          quota: { researchPackCredits: 2 },
        },
        429,
      ),
    'POST /orchestrate-500': (_r, res) => res.writeHead(500).end('boom'),
    'POST /search': (req, res) => {
      const q = (JSON.parse(req.body) as { q: string }).q;
      if (q.includes('fail')) return res.writeHead(503).end('down');
      sendJson(res, {
        results: [
          { title: q, url: `https://s.example/${encodeURIComponent(q)}`, snippet: 'snip' },
          { title: 'shared', url: 'https://s.example/shared#x' },
        ],
      });
    },
  });
});
afterAll(() => peer.close());
afterEach(() => resetSearchPipelineStateForTests());

function client(patch: Partial<SearchSettings> = {}): SearchSettings {
  return {
    ...defaultSearchSettings('local'),
    mode: 'client',
    clientSearchUrl: `${peer.url}/search`,
    ...patch,
  };
}

describe('trivial messages and the decide step', () => {
  it.each([
    ['thanks!', 'conversational'],
    ['hi', 'conversational'],
    ['ok.', 'short_ack'],
    ['hmmm', 'short_ack'],
    ['abc', 'too_short'],
    ['hi, what is the latest release of node', 'substantive'],
    ['explain monads', 'substantive'],
  ])('classify %s -> %s', (text, reason) => {
    expect(classify_trivial_message(text).reason).toBe(reason);
  });

  const question = 'Could you explain how the tides of the ocean are formed ok?';
  it.each([
    ['a 60-character question without keywords', question, false, 'heuristic_no'],
    ['the same with latest', question.replace('explain', 'explain latest'), true, 'heuristic_yes'],
    [
      'creative',
      'write a poem about the sea and the sky at night please',
      false,
      'creative_heuristic',
    ],
    [
      'creative with a factual word',
      'write a summary of the latest news on the tides of the world today',
      true,
      'heuristic_yes',
    ],
    ['short non factual', 'explain monads to me', false, 'short_non_factual'],
    [
      'continue reply',
      translate('zh-CN', 'chat.output.continueUserPrompt'),
      false,
      'continue_reply',
    ],
  ])('%s', (_name, text, search, reason) => {
    expect(decide_web_search(text, { decideHeuristicBias: 0.45 })).toMatchObject({
      search,
      reason,
    });
  });

  it('scores as the table says', () => {
    expect(decide_web_search(question, { decideHeuristicBias: 0.45 }).score).toBe(0.28);
    expect(
      decide_web_search(question.replace('explain', 'explain latest'), {
        decideHeuristicBias: 0.45,
      }).score,
    ).toBe(0.63);
  });
});

describe('consent per endpoint', () => {
  it('asks again when the standing consent was given for another endpoint', async () => {
    const asked: string[] = [];
    const settings = client({
      searchRawPromptConsent: 'allow_redacted',
      searchRawPromptConsentEndpointKey: 'client::POST::https://old.example::',
    });
    const prepared = await prepare_search_queries({
      userText: 'news for bob@x.io',
      settings,
      research: false,
      consentPrompt: async (request) => {
        asked.push(request.endpointKey, request.preview);
        return 'allow_always';
      },
    });
    expect(asked).toEqual([search_endpoint_key(settings), 'news for [redacted-email]']);
    expect(prepared.queries).toEqual(['news for [redacted-email]']);
    expect(prepared.settingsPatch).toEqual({
      searchRawPromptConsent: 'allow_redacted',
      searchRawPromptConsentEndpointKey: search_endpoint_key(settings),
    });
  });

  it.each([
    [
      'standing consent for this endpoint',
      { searchRawPromptConsent: 'allow_redacted' as const },
      true,
      1,
      0,
    ],
    ['deny', { searchRawPromptConsent: 'deny' as const }, false, 0, 0],
    ['ask without a dialog', {}, false, 0, 0],
    ['preview on, ask not asked', { previewSearchQueriesBeforeRun: true }, true, 1, 0],
  ])('%s', async (_name, patch: Partial<SearchSettings>, searches, count, askedCount) => {
    const base = client(patch);
    const settings = { ...base, searchRawPromptConsentEndpointKey: search_endpoint_key(base) };
    let asked = 0;
    const prepared = await prepare_search_queries({
      userText: 'the question',
      settings,
      research: true,
      consentPrompt:
        patch.searchRawPromptConsent === undefined && !patch.previewSearchQueriesBeforeRun
          ? undefined
          : async () => (asked++, 'deny'),
    });
    expect(prepared.queries.length > 0).toBe(searches);
    expect(prepared.queries).toHaveLength(count);
    expect(asked).toBe(askedCount);
  });

  it('keys and labels endpoints', () => {
    expect(search_endpoint_key({ ...defaultSearchSettings('remote') })).toBe(
      'server::default-orchestrator::gateway',
    );
    expect(
      search_endpoint_label({
        ...defaultSearchSettings('remote'),
        serverOrchestratorUrl: 'https://orch.example:8443/x',
      }),
    ).toBe('orch.example:8443');
    expect(search_endpoint_label(client({ clientSearchUrl: '' }))).toBe('configured search API');
    expect(search_endpoint_key(defaultSearchSettings('local'))).toBe('off');
  });
});

describe('orchestrator', () => {
  it('reads a stream up to its result line, redacts the user text, reports status', async () => {
    const statuses: string[] = [];
    const outcome = await call_search_orchestrator({
      url: `${peer.url}/orchestrate`,
      userText: 'call me at 415-555-0134 about news',
      parallelQueryCount: 3,
      mode: 'expert',
      queries: ['q1'],
      onStatus: (event) => statuses.push(`${event.phase}:${event.detail ?? ''}`),
    });
    expect(outcome).toMatchObject({
      queries: ['q1', 'q2'],
      results: [{ title: 'A', url: 'https://a.example/', snippet: '' }],
    });
    expect(statuses).toEqual(['search_query:q2']);
    const sent = JSON.parse(peer.requests.at(-1)!.body);
    expect(sent).toEqual({
      mode: 'expert',
      userText: 'call me at [redacted-phone] about news',
      parallelQueryCount: 3,
      queries: ['q1'],
      stream: true,
    });
  });

  it.each([
    [
      'a stream without result',
      '/orchestrate-no-result',
      { error: 'Standard search server stream ended without a result' },
    ],
    [
      'one JSON reply',
      '/orchestrate-json',
      { results: [{ title: 'J', url: 'https://j.example/', snippet: '' }] },
    ],
    [
      'a quota refusal',
      '/orchestrate-quota',
      { quotaError: 'research_quota_exceeded', retryAfterMs: 7_200_000 },
    ],
    ['a server error', '/orchestrate-500', { error: 'Standard search server HTTP 500 — boom' }],
  ])('%s', async (_name, path, expected) => {
    const outcome = await call_search_orchestrator({
      url: `${peer.url}${path}`,
      userText: 'x',
      parallelQueryCount: 3,
      mode: 'expert',
    });
    expect(outcome).toMatchObject(expected);
  });

  it('without URL answers empty; a resolver that yields nothing is a missing URL', async () => {
    expect(
      await call_search_orchestrator({ userText: 'x', parallelQueryCount: 3, mode: 'expert' }),
    ).toEqual({});
    expect(
      await call_search_orchestrator({
        resolveUrl: () => null,
        userText: 'x',
        parallelQueryCount: 3,
        mode: 'expert',
      }),
    ).toEqual({ error: 'Standard search server HTTP 400 — {"error":"missing_url"}' });
  });
});

describe('page pipeline', () => {
  it('merges by URL, caches, and is rate limited', async () => {
    const settings = client();
    const first = await runSearchAugmentation({
      userText: 'x',
      settings,
      forceSearch: true,
      prefetchedQueries: ['alpha', 'beta'],
    });
    expect(first.hits.map((h) => h.refIndex)).toEqual([1, 2, 3]);
    expect(injected_context(first)).toContain('### Web search results');
    const calls = peer.requests.length;
    const again = await runSearchAugmentation({
      userText: 'x',
      settings,
      forceSearch: true,
      prefetchedQueries: ['alpha', 'beta'],
    });
    expect(again).toBe(first);
    expect(peer.requests.length).toBe(calls);
  });

  it('reports fetch_failed with the first failure when nothing was found', async () => {
    const out = await runSearchAugmentation({
      userText: 'x',
      settings: client(),
      forceSearch: true,
      prefetchedQueries: ['fail'],
    });
    expect(out).toMatchObject({ reason: 'fetch_failed', contextBlock: '' });
    expect(out.error).toContain('Web search returned HTTP 503');
    expect(injected_context(out)).toBe('');
  });

  it('leaves the 21st call of a minute out at the default limit', () => {
    const results = Array.from({ length: 21 }, () => admitSearchCall(20, 1_000));
    expect(results.filter(Boolean)).toHaveLength(20);
    expect(results[20]).toBe(false);
    expect(admitSearchCall(20, 61_001)).toBe(true);
  });

  it('research enrichment of 10 hits attempts 8 pages and downgrades to snippets when all fail', async () => {
    const hits = Array.from({ length: 10 }, (_, i) => ({
      title: `t${i}`,
      url: `https://p${i}.example/`,
      snippet: 's',
    }));
    const tried: string[] = [];
    const failing: typeof fetch = async (input) => {
      tried.push(String(input));
      throw new TypeError('Failed to fetch');
    };
    const out = await enrich_research_hits({
      hits,
      queries: ['q'],
      settings: client(),
      fetchImpl: failing,
    });
    expect(out.pagesAttempted).toBe(8);
    expect(out.pagesFetched).toBe(0);
    expect(new Set(tried).size).toBe(8);
    expect(out.augmentation.reason).toBe('research_pages_downgraded');
    expect(out.augmentation.hits.every((h) => h.fetchOk === false)).toBe(true);
  });
});

describe('pre-send search', () => {
  const base = {
    effectiveTier: 'expert' as const,
    t,
    consentPrompt: async () => 'allow_once' as const,
  };

  it.each([
    ['thanks!', 'conversational_heuristic'],
    ['ok.', 'short_ack'],
    ['explain monads to me', 'short_non_factual'],
  ])('skips %s as %s', async (text, reason) => {
    expect(
      (await run_pre_send_search({ ...base, userText: text, settings: client() })).skippedReason,
    ).toBe(reason);
  });

  it('runs the page pipeline in client mode with only the redacted text', async () => {
    const before = peer.requests.length;
    const out = await run_pre_send_search({
      ...base,
      userText: 'latest news about the release for ada@example.com please',
      settings: client(),
    });
    expect(out.injected).toContain('### Web search results');
    const sent = peer.requests
      .slice(before)
      .map((r) => r.body)
      .join('\n');
    expect(sent).not.toContain('ada@example.com');
    expect(sent).toContain('[redacted-email]');
  });

  it('uses the orchestrator markdown in server mode and turns a quota refusal into an alert', async () => {
    const settings = {
      ...defaultSearchSettings('remote'),
      searchRawPromptConsent: 'allow_redacted' as const,
    };
    settings.searchRawPromptConsentEndpointKey = search_endpoint_key(settings);
    const ok = await run_pre_send_search({
      ...base,
      userText: 'what is the latest news today',
      settings,
      orchestratorUrl: `${peer.url}/orchestrate`,
    });
    expect(ok.orchestratorMarkdownInjected).toBe(true);
    expect(ok.injected).toContain('https://a.example/');
    const refused = await run_pre_send_search({
      ...base,
      userText: 'what is the latest news today',
      settings,
      orchestratorUrl: `${peer.url}/orchestrate-quota`,
    });
    expect(refused.quotaAlert?.title).toBe(t('alert.researchQuotaTitle'));
    await expect(
      run_pre_send_search({
        ...base,
        userText: 'what is the latest news today',
        settings,
        orchestratorUrl: `${peer.url}/orchestrate-no-result`,
      }),
    ).rejects.toThrow('Standard search server stream ended without a result');
  });

  it('reads sources back from orchestrator markdown', () => {
    const hits = sourcesFromMarkdown(
      '1. **A** — https://a.example/\n\n### Web sources\n[1] B — https://b.example/\n',
    );
    expect(hits.map((h) => [h.refIndex, h.title, h.url])).toEqual([
      [1, 'A', 'https://a.example/'],
      [2, 'B', 'https://b.example/'],
    ]);
  });
});

describe('admission and quota texts', () => {
  it('lets research proceed when the endpoint answers 404 and refuses on a quota code', async () => {
    const answer =
      (status: number, body: unknown): typeof fetch =>
      async () =>
        new Response(JSON.stringify(body), { status });
    expect(await admit_research_search({ fetchImpl: answer(404, {}) })).toEqual({
      ok: true,
      skipped: true,
    });
    expect(
      await admit_research_search({
        fetchImpl: answer(429, { error: 'research_quota_exceeded', retryAfterMs: 5 }),
      }),
    ).toMatchObject({
      ok: false,
      status: 429,
      error: 'research_quota_exceeded',
    });
    expect(await admit_research_search({ fetchImpl: answer(200, { quota: { a: 1 } }) })).toEqual({
      ok: true,
      quota: { a: 1 },
    });
    expect(await admit_research_search({ fetchImpl: answer(400, {}) })).toEqual({
      ok: false,
      status: 400,
    });
  });

  it.each([
    [
      'expert_quota_exceeded',
      { retryAfterMs: 3_600_001 },
      'alert.expertQuotaTitle',
      t('alert.expertQuotaBodyRetry', { hours: 2 }),
    ],
    ['expert_quota_exceeded', {}, 'alert.expertQuotaTitle', t('alert.expertQuotaBody')],
    [
      'standard_search_not_allowed',
      {},
      'alert.expertQuotaTitle',
      t('alert.standardSearchNotAllowedBody'),
    ],
    [
      'research_not_allowed',
      {},
      'alert.researchNotAllowedTitle',
      t('alert.researchNotAllowedBody'),
    ],
    [
      'research_quota_exceeded',
      { quota: { researchPackCredits: 3 } },
      'alert.researchQuotaTitle',
      t('alert.researchQuotaBodyWithPack', { packCredits: 3, hours: 24 }),
    ],
  ] as const)('%s %j', (code, options, title, body) => {
    expect(search_quota_alert(code, t, options)).toEqual({ title: t(title), body });
  });
});
