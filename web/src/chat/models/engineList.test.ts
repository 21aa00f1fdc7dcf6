import { describe, expect, it } from 'vitest';
import { readEngineList } from './engineList';

describe('the engine list', () => {
  it('keeps healthy engines with their models, else their catalog ids, and their catalogs', () => {
    expect(
      readEngineList([
        { engine_id: 'a', models: ['m1'] },
        { engine_id: 'b', model_catalog: [{ id: 'm2' }, { id: 3 }] },
        { engine_id: 'c', healthy: false },
        { engine_id: '' },
      ]),
    ).toEqual([
      { engineId: 'a', models: ['m1'] },
      { engineId: 'b', models: ['m2'], catalog: [{ id: 'm2', capabilities: ['completion'] }] },
    ]);
  });
});
