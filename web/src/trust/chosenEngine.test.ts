// One chosen confidential engine: kept across a restart with its verified trust, the one the chat's
// turns go to, and followed by the chat when the settings choose another.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ChatModels } from '@/chat/models/chatModels';
import {
  CONFIDENTIAL_ENGINE_STORAGE_KEY,
  confidentialTrustState,
  resetConfidentialTrustState,
  selectConfidentialEngine,
  setReadinessEnvironment,
  subscribeChosenEngine,
} from './confidentialReadiness';
import { saveVerifiedEngineTrust } from './storedEngineTrust';
import { T0, testBundle, testSummary } from './trustTestSupport';

beforeEach(() => {
  localStorage.clear();
  setReadinessEnvironment({ now: () => T0 });
  resetConfidentialTrustState();
});
afterEach(() => setReadinessEnvironment(null));

function chatModels() {
  return new ChatModels({ config: () => null, locale: () => 'en', discover: async () => [] });
}

const engines = [
  { engineId: 'engine-1', models: ['m1'] },
  { engineId: 'engine-2', models: ['m2'] },
];

describe('the chosen engine', () => {
  it('survives a restart together with its stored trust', () => {
    saveVerifiedEngineTrust(testSummary(testBundle({ engine_id: 'engine-2' })));
    selectConfidentialEngine(' engine-2 ');
    expect(localStorage.getItem(CONFIDENTIAL_ENGINE_STORAGE_KEY)).toBe('engine-2');
    resetConfidentialTrustState();
    const state = confidentialTrustState();
    expect(state.selectedEngineId).toBe('engine-2');
    expect(state.confidentialVerifiedTrust?.engineId).toBe('engine-2');
  });

  it('drops the held trust of another engine and forgets a blank choice', () => {
    saveVerifiedEngineTrust(testSummary(testBundle({ engine_id: 'engine-1' })));
    selectConfidentialEngine('engine-1');
    expect(confidentialTrustState().confidentialVerifiedTrust?.engineId).toBe('engine-1');
    selectConfidentialEngine('engine-2');
    expect(confidentialTrustState().confidentialVerifiedTrust).toBeNull();
    selectConfidentialEngine('  ');
    expect(localStorage.getItem(CONFIDENTIAL_ENGINE_STORAGE_KEY)).toBeNull();
    expect(confidentialTrustState().selectedEngineId).toBeNull();
  });

  it('is where turns go, whichever screen chose it', () => {
    selectConfidentialEngine('engine-2');
    const models = chatModels();
    models.setEngines(engines);
    expect(models.effectiveEngine()).toBe('engine-2');
    // A remembered model of another engine does not move the turn to that engine.
    models.selectChatModel({ model: 'm1', engineId: 'engine-1' });
    expect(confidentialTrustState().selectedEngineId).toBe('engine-1');
    expect(models.effectiveEngine()).toBe('engine-1');
    const stop = subscribeChosenEngine((id) => models.adoptChosenEngine(id));
    selectConfidentialEngine('engine-2');
    stop();
    expect(models.effectiveEngine()).toBe('engine-2');
    expect(models.effectiveModel()).toBe('m2');
  });
});
