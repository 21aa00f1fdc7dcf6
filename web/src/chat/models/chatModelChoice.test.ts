import { describe, expect, it } from 'vitest';
import {
  chooseConfidentialEntry,
  chooseEngineModel,
  chooseLocalEntry,
  effectiveChatModel,
  effectiveEngineId,
  filterChatModels,
  type ModelChoiceState,
} from './chatModelChoice';
import {
  CHAT_MODEL_KEY,
  OLD_CHAT_MODEL_KEY,
  OLD_TASK_MODEL_KEY,
  readChatModelChoices,
  readTaskModelChoices,
  rememberChatModel,
  sameChatModel,
} from './storedModelChoice';

const filter = {
  guardModel: 'acme/shield-1',
  taskModel: 'google/gemma-4-E4B-it@quorvel',
  embedModel: 'bge-m3',
};

describe('chat model filtering', () => {
  it.each([
    ['qwen3guard-8b', false],
    ['acme/qwen3guard', false],
    ['content-guard-v1', false],
    ['my_guard', false],
    ['guardian-7b', true],
    ['acme/shield-1@quorvel', false],
    ['google/gemma-4-E4B-it', false],
    ['google/gemma-4-E4B-it@quorvel', false],
    ['bge-m3', false],
    // with an embedding model configured, only that one counts as one
    ['nomic-embedding-text', true],
    ['qwen3:8b', true],
    ['acme/model@quorvel', true],
  ])('%s offered: %s', (id, offered) => {
    expect(filterChatModels([id], filter.guardModel, filter.taskModel, filter.embedModel)).toEqual(
      offered ? [id] : [],
    );
  });

  it('sameChatModel compares qualified ids and their names', () => {
    expect(sameChatModel('m1', 'm1@quorvel')).toBe(true);
    expect(sameChatModel('m1@other', 'm1@quorvel')).toBe(true);
    expect(sameChatModel('m1', 'm2')).toBe(false);
  });
});

describe('the model a turn uses', () => {
  const engines = [
    { engineId: 'B', models: ['m1', 'm2'] },
    { engineId: 'A', models: ['m1', 'qwen3guard-8b'] },
    { engineId: 'C', models: ['m9'], unhealthy: true },
  ];
  const base: ModelChoiceState = {
    mode: 'confidential',
    engines,
    chosenEngineId: 'B',
    chosenModel: 'm2',
    models: [],
    localEntries: [],
    chosenLocalEndpointId: null,
    filter,
  };

  it.each([
    ['B, m2 as chosen', {}, 'm2', 'B'],
    ['a model the chosen engine does not offer: its first', { chosenModel: 'gone' }, 'm1', 'B'],
    ['an unhealthy engine is never used', { chosenEngineId: 'C', chosenModel: 'm9' }, 'm1', 'A'],
    [
      'one engine: its list decides',
      { engines: [engines[0]!], chosenModel: 'm2@quorvel' },
      'm2',
      'B',
    ],
    [
      'one engine, unknown model: its first',
      { engines: [engines[0]!], chosenModel: 'zz' },
      'm1',
      'B',
    ],
  ])('%s', (_name, change, model, engine) => {
    const state = { ...base, ...change };
    expect(effectiveChatModel(state)).toBe(model);
    expect(effectiveEngineId(state)).toBe(engine);
  });

  it('local mode: the exact entry, else the first; without entries the chosen or first model', () => {
    const entries = [
      {
        endpointId: 'ollama-11434',
        endpointLabel: 'Ollama',
        baseUrl: 'a',
        model: 'qwen3:8b',
        modelProvider: 'ollama',
      },
      {
        endpointId: 'vllm-8000',
        endpointLabel: 'vLLM',
        baseUrl: 'b',
        model: 'qwen3:8b',
        modelProvider: 'vllm',
      },
    ];
    expect(chooseLocalEntry(' vllm-8000', 'qwen3:8b ', entries)).toBe(entries[1]);
    expect(chooseLocalEntry('vllm-8000', 'other', entries)).toBe(entries[0]);
    expect(chooseLocalEntry('x', 'y', [])).toBeNull();
    const local = { ...base, mode: 'local' as const, chosenModel: null, models: [' m3 ', 'm4'] };
    expect(effectiveChatModel(local)).toBe('m3');
    expect(effectiveChatModel({ ...local, models: [] })).toBeNull();
    expect(chooseEngineModel('x', [])).toBe('x');
    expect(chooseConfidentialEntry('A', 'm1', [])).toBeNull();
  });
});

describe('remembered choices', () => {
  it.each([
    ['qwen3:8b', { local: 'qwen3:8b' }],
    ['acme/model@quorvel', { confidential: 'acme/model@quorvel' }],
  ])('migrates the old choice %s', (old, choices) => {
    localStorage.setItem(OLD_CHAT_MODEL_KEY, old);
    expect(readChatModelChoices()).toEqual(choices);
    expect(JSON.parse(localStorage.getItem(CHAT_MODEL_KEY)!)).toEqual(choices);
    expect(localStorage.getItem(OLD_CHAT_MODEL_KEY)).toBe(old);
  });

  it('keeps one choice per mode; a blank choice removes it; garbage reads as none', () => {
    rememberChatModel('local', 'qwen3:8b');
    rememberChatModel('confidential', ' m2 ');
    expect(readChatModelChoices()).toEqual({ local: 'qwen3:8b', confidential: 'm2' });
    rememberChatModel('local', '  ');
    expect(readChatModelChoices()).toEqual({ confidential: 'm2' });
    localStorage.setItem(CHAT_MODEL_KEY, '{oops');
    expect(readChatModelChoices()).toEqual({});
  });

  it('the old task model becomes the confidential one', () => {
    localStorage.setItem(OLD_TASK_MODEL_KEY, 'qwen3:8b');
    expect(readTaskModelChoices()).toEqual({ confidential: 'qwen3:8b' });
  });
});
