import { describe, expect, it } from 'vitest';
import {
  addHeuristicTools,
  addHeuristicVision,
  buildModelCatalog,
  isEmbeddingModelId,
  looksToolCapable,
  looksVisionCapable,
  mergeModelCatalogs,
  modelLabel,
  modelOptionLabel,
  parseModelCatalog,
  parseModelCatalogEntry,
  parseOpenAiModelList,
} from './modelCatalog';

describe('name rules', () => {
  it.each([
    ['llava:13b', true, false],
    ['qwen2-vl-7b', true, false],
    ['nomic-embedding-llava', false, false],
    ['myllava', false, false],
    ['acme/llava-next', true, false],
    ['qwen3.6-30b@quorvel', true, true],
    ['qwen3.5', false, false],
    ['Qwen/Qwen3.7-72B', true, true],
    ['gemma4:27b', true, true],
    ['google/gemma-4-E4B-it', true, true],
    ['gemma3-12b-vision', true, false],
    ['gemma3:12b', false, false],
    ['llama3.2-vision:11b', true, false],
    ['acme_pixtral-12b', true, false],
    ['some model -vl', true, false],
    ['llama3:8b', false, false],
    ['', false, false],
    ['  @quorvel', false, false],
  ])('%j: vision %s, tools %s', (id, vision, tools) => {
    expect(looksVisionCapable(id)).toBe(vision);
    expect(looksToolCapable(id)).toBe(tools);
  });

  it.each([
    ['nomic-embedding-text', undefined, true],
    ['bge-m3', undefined, false],
    ['bge-m3', 'bge-m3@quorvel', true],
    ['bge-m3@quorvel', 'bge-m3', true],
    ['nomic-embedding-text', 'bge-m3', false],
    ['', 'bge-m3', false],
  ])('embedding test of %j with configured %j', (id, configured, expected) => {
    expect(isEmbeddingModelId(id, configured)).toBe(expected);
  });
});

describe('catalog entries', () => {
  it.each([
    ['  m1 ', { id: 'm1', capabilities: ['completion'] }],
    ['text-embedding-3', { id: 'text-embedding-3', capabilities: ['embedding'] }],
    ['   ', null],
    [42, null],
    [
      { id: 'e', capabilities: ['embedding'] },
      { id: 'e', capabilities: ['embedding'] },
    ],
    [
      { id: 'c', capabilities: ['tools'] },
      { id: 'c', capabilities: ['completion', 'tools'] },
    ],
    [
      { name: ' n ', capabilities: ['vision', 'vision', 'bogus'] },
      { id: 'n', capabilities: ['completion', 'vision'] },
    ],
    [
      { id: 'x', capabilities: ['bogus'] },
      { id: 'x', capabilities: ['completion'] },
    ],
    [
      { id: 'x', capabilities: 'vision' },
      { id: 'x', capabilities: ['completion'] },
    ],
    [{ id: '', name: 'y' }, null],
  ])('%j → %j', (input, expected) => {
    expect(parseModelCatalogEntry(input)).toEqual(expected);
  });

  it('keeps one entry per id, the later one at the earlier place', () => {
    expect(
      parseModelCatalog({ models: ['b', 'a', { id: 'b', capabilities: ['vision'] }] }),
    ).toEqual([
      { id: 'b', capabilities: ['completion', 'vision'] },
      { id: 'a', capabilities: ['completion'] },
    ]);
    expect(parseModelCatalog('nope')).toEqual([]);
  });

  it('reads an OpenAI-style list with declared capabilities', () => {
    expect(
      parseOpenAiModelList({
        data: [
          { id: 'm1', quorvel_capabilities: ['vision'] },
          { id: 'emb', quorvel_capabilities: ['embedding'] },
          { id: 'plain' },
          { id: '  ' },
        ],
      }),
    ).toEqual([
      { id: 'm1', capabilities: ['completion', 'vision'] },
      { id: 'emb', capabilities: ['embedding'] },
      { id: 'plain', capabilities: ['completion'] },
    ]);
  });
});

describe('building and merging catalogs', () => {
  it('declared entries replace the defaults, sorted by id', () => {
    expect(
      buildModelCatalog(
        ['zeta', ' alpha ', ''],
        [{ id: 'zeta', capabilities: ['completion', 'tools'] }],
        {
          embedModelId: 'alpha',
        },
      ),
    ).toEqual([
      { id: 'alpha', capabilities: ['embedding'] },
      { id: 'zeta', capabilities: ['completion', 'tools'] },
    ]);
  });

  it('a declared entry without vision keeps a vision-looking model without it', () => {
    const declared = [{ id: 'llava:7b', capabilities: ['completion' as const] }];
    const catalog = buildModelCatalog(['llava:7b', 'llava:13b'], declared);
    expect(addHeuristicVision(catalog, declared)).toEqual([
      { id: 'llava:13b', capabilities: ['completion', 'vision'] },
      { id: 'llava:7b', capabilities: ['completion'] },
    ]);
    expect(addHeuristicTools(buildModelCatalog(['qwen3.6-30b', 'qwen3.5']))).toEqual([
      { id: 'qwen3.5', capabilities: ['completion'] },
      { id: 'qwen3.6-30b', capabilities: ['completion', 'tools'] },
    ]);
  });

  it('merging unites the capabilities per id', () => {
    expect(
      mergeModelCatalogs([
        [{ id: 'b', capabilities: ['completion'] }],
        [
          { id: 'b', capabilities: ['completion', 'vision'] },
          { id: 'a', capabilities: ['embedding'] },
        ],
      ]),
    ).toEqual([
      { id: 'a', capabilities: ['embedding'] },
      { id: 'b', capabilities: ['completion', 'vision'] },
    ]);
  });

  it('labels', () => {
    const catalog = [{ id: 'llava', capabilities: ['completion' as const, 'vision' as const] }];
    expect(modelLabel('qwen3', 'ollama')).toBe('qwen3 (Ollama)');
    expect(modelLabel('acme/m@quorvel', 'quorvel')).toBe('acme/m (Quorvel)');
    expect(modelOptionLabel('llava', 'local', catalog)).toBe('llava (Local API) · vision');
    expect(modelOptionLabel('qwen3', 'vllm', catalog)).toBe('qwen3 (vLLM)');
  });
});
