import { describe, expect, it } from 'vitest';
import { translate } from '@/locales/i18n';
import { EngineTrustError } from '@/trust/engineTrustRecords';
import { readEngineList, trustStepMessage } from './confidentialEngine';

describe('engine side of a confidential turn', () => {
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

  it('a failed trust step reads as the reason text, else as the collapsed message cut to 480', () => {
    const t = (key: string) => translate('en', key);
    expect(trustStepMessage(new EngineTrustError('verify_failed', 'verify_failed'), t)).toBe(
      'Engine trust verification failed.',
    );
    const long = trustStepMessage(new Error(`a  \n b ${'x'.repeat(600)}`), t);
    expect(long.startsWith('a b x')).toBe(true);
    expect([...long]).toHaveLength(480);
    expect(long.endsWith('…')).toBe(true);
  });
});
