import { describe, expect, it } from 'vitest';
import type { PreSendResult } from '@/search/pipeline/preSendSearch';
import type { SearchAugmentation } from '@/search/pipeline/searchAugmentation';
import { DEFAULT_SEARCH_SETTINGS } from '@/search/searchSettings';
import { createToolExecuteContext } from '@/search/toolLoop';
import { readAssistantMeta } from '../../reply/assistantMeta';
import type { TurnEnvironment } from '../chatTurnRunner';
import { searchPauseMs } from '../preSendAlerts';
import { createTurnHarness, storedMessages } from '../turnTestHarness';

const hit = { title: 'Tide table', url: 'https://tides.example/1', snippet: 'noon' };
const augmentation = (queries: string[], hits: (typeof hit)[]): SearchAugmentation => ({
  skipped: false,
  contextBlock: '',
  queriesUsed: queries,
  hits,
});

describe('the pause between the search and the request', () => {
  it.each<[string, PreSendResult, number]>([
    [
      'orchestrator markdown',
      {
        augmentation: augmentation(['tides'], [hit]),
        injected: 'x',
        orchestratorMarkdownInjected: true,
      },
      120,
    ],
    ['queries with hits', { augmentation: augmentation(['tides'], [hit]), injected: 'x' }, 150],
    ['queries without hits', { augmentation: augmentation(['tides'], []), injected: '' }, 110],
    ['no query went out', { augmentation: augmentation([], []), injected: '' }, 0],
    ['a skipped search', { augmentation: null, injected: '', skippedReason: 'too_short' }, 0],
  ])('after %s', (_name, result, ms) => {
    expect(searchPauseMs(result)).toBe(ms);
  });

  // The turn's timers: the pause's wait is recorded and fires when the test says so.
  function pausedTurn() {
    const waits: { ms: number; fire: () => void }[] = [];
    const env: Partial<TurnEnvironment> = {
      timers: {
        setTimeout: (fn, ms) => {
          if (ms !== 150) return globalThis.setTimeout(fn, ms);
          const wait = { ms, fire: fn };
          waits.push(wait);
          return wait;
        },
        clearTimeout: (handle) => {
          const at = waits.indexOf(handle as (typeof waits)[number]);
          if (at >= 0) waits.splice(at, 1);
          else globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>);
        },
      },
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
        preSendSearch: async () => ({ injected: 'SEARCH', hits: [], pauseMs: 150 }),
      }),
    };
    const h = createTurnHarness(env);
    return { h, waits };
  }

  async function until(check: () => boolean): Promise<void> {
    for (let i = 0; i < 1000 && !check(); i += 1) await new Promise((r) => setTimeout(r, 0));
    expect(check()).toBe(true);
  }

  it('waits as long as the search asked before the request goes', async () => {
    const { h, waits } = pausedTurn();
    h.screen.openDraft();
    const sent = h.runner.sendUserMessage('What are the tides in Brest today?');
    await until(() => waits.some((w) => w.ms === 150));
    expect(h.requests).toHaveLength(0);
    waits.find((w) => w.ms === 150)!.fire();
    await sent;
    expect(h.requests).toHaveLength(1);
  });

  it('ends the pause at once on a stop, and no request goes', async () => {
    const { h, waits } = pausedTurn();
    h.screen.openDraft();
    const sent = h.runner.sendUserMessage('What are the tides in Brest today?');
    await until(() => waits.some((w) => w.ms === 150));
    h.runner.stopGeneration();
    await sent;
    expect(h.requests).toHaveLength(0);
    expect(waits.some((w) => w.ms === 150)).toBe(false);
    expect(readAssistantMeta((await storedMessages(h)).at(-1)!.content).body).toMatch(
      /^\*\*Error\*\* — /,
    );
  });
});
