import { describe, expect, it } from 'vitest';
import { defaultSearchSettings } from './searchSettings';
import { mainModelMaxRounds, planTurnSearch } from './turnSearchPlan';

const base = {
  chatSearchEnabled: true,
  researchSearchAllowed: true,
  localInference: false,
  modelId: 'quorvel-dev-chat@quorvel',
  userText: 'latest news',
  settings: defaultSearchSettings('remote'),
};
const mcp = {
  type: 'function' as const,
  function: { name: 'mcp__files__read', description: '', parameters: {} },
};

describe('planTurnSearch', () => {
  it.each([
    ['server mode, search on', {}, true, ['web_search']],
    ['research pinned', { chatSearchExperience: 'research' }, true, ['web_search', 'fetch_url']],
    ['chat switch off', { chatSearchEnabled: false }, false, []],
    ['mode off', { settings: defaultSearchSettings('local') }, false, []],
    ['embedding model', { modelId: 'text-embedding-3' }, false, []],
    ['agent team running', { agentTeamActive: true, mcpTools: [mcp] }, false, []],
    [
      'MCP tools after the web tools',
      { mcpTools: [mcp] },
      true,
      ['web_search', 'mcp__files__read'],
    ],
  ])('%s', (_name, patch, modelSide, names) => {
    const plan = planTurnSearch({ ...base, ...patch });
    expect(plan.modelSideTools).toBe(modelSide);
    expect(plan.tools.map((t) => t.function.name)).toEqual(names);
  });

  it('gives each turn fresh counters, local inference searching from the client', () => {
    const plan = planTurnSearch({
      ...base,
      localInference: true,
      settings: { ...defaultSearchSettings('local'), mode: 'client' },
    });
    const a = plan.executeContext(new AbortController().signal, () => undefined);
    a.webSearchCount.n = 3;
    const b = plan.executeContext(new AbortController().signal, () => undefined);
    expect(b.webSearchCount).toEqual({ n: 0, max: 6 });
    expect(b.fetchUrlCount.max).toBe(8);
    expect(b.preferClientSearch && b.allowPrivateFetch).toBe(true);
    expect(mainModelMaxRounds(plan)).toBe(6);
    expect(mainModelMaxRounds(planTurnSearch({ ...base, mcpTools: [mcp] }), 40)).toBe(40);
  });
});
