import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startDevServerProcess, type DevServerProcess } from '@/trust/devServerProcess';
import type { ModelCatalog } from './modelCatalog';
import {
  buildLocalModelCatalog,
  CAPABILITY_CACHE_KEY,
  decideImageSend,
  isVisionRejection,
  learnNoVision,
  modelAcceptsImages,
  probeCatalogVision,
  probeOllamaVision,
  resolveVisionSupport,
  setCapabilityClockForTests,
} from './visionSupport';

afterEach(() => setCapabilityClockForTests(null));

const catalog: ModelCatalog = [
  { id: 'llava:13b', capabilities: ['completion', 'vision'] },
  { id: 'qwen3:8b', capabilities: ['completion', 'tools'] },
];
const prompts = {
  switchPrompt: (model: string, candidate: string) => `switch ${model} → ${candidate}?`,
  confidentialBlocked: 'confidential: text only?',
  noVisionModel: 'no vision model: text only?',
};

describe('vision support', () => {
  it.each([
    [400, 'this model is not multimodal', true],
    [422, 'Image input is NOT SUPPORTED here', true],
    [400, 'vision not supported', true],
    [400, 'json: unknown field "images"', true],
    [400, 'registry/x does not support images', true],
    [500, 'does not support image', false],
    [400, 'bad request', false],
  ])('isVisionRejection(%i, %j) → %s', (status, text, expected) => {
    expect(isVisionRejection(status, text)).toBe(expected);
  });

  it('resolves catalog, name rules, learned verdicts (for 24 h) and the default', () => {
    let now = 1_000_000;
    setCapabilityClockForTests(() => now);
    const resolve = (modelId: string) =>
      resolveVisionSupport({ endpointId: 'e', modelId, catalog });
    expect(resolve('llava:13b')).toEqual({ support: 'yes', source: 'catalog' });
    expect(resolve('qwen2-vl-7b')).toEqual({ support: 'yes', source: 'heuristic' });
    expect(resolve('qwen3:8b')).toEqual({ support: 'no', source: 'catalog' });
    expect(resolve('mystery')).toEqual({ support: 'unknown', source: 'default' });
    expect(modelAcceptsImages('e', 'mystery', catalog)).toBe(true);
    learnNoVision('e', 'mystery');
    expect(resolve('mystery')).toEqual({ support: 'no', source: 'learned' });
    expect(modelAcceptsImages('e', 'mystery', catalog)).toBe(false);
    expect(modelAcceptsImages('other', 'mystery', catalog)).toBe(true);
    now += 86_400_001;
    expect(resolve('mystery')).toEqual({ support: 'unknown', source: 'default' });
  });

  it('an unreadable cache reads as empty', () => {
    localStorage.setItem(CAPABILITY_CACHE_KEY, '[1,2');
    expect(modelAcceptsImages('e', 'mystery', [])).toBe(true);
    learnNoVision('e', 'mystery');
    expect(modelAcceptsImages('e', 'mystery', [])).toBe(false);
  });

  it.each([
    ['vision model', 'llava:13b', false, [true, true], { action: 'send_with_images' }, []],
    [
      'switch accepted',
      'qwen3:8b',
      false,
      [true, true],
      { action: 'switch_model', modelId: 'llava:13b' },
      ['switch qwen3:8b → llava:13b?'],
    ],
    [
      'switch declined, text only (local)',
      'qwen3:8b',
      false,
      [false, true],
      { action: 'send_text_only' },
      ['switch qwen3:8b → llava:13b?', 'no vision model: text only?'],
    ],
    [
      'switch declined, cancel (confidential)',
      'qwen3:8b',
      true,
      [false, false],
      { action: 'cancel' },
      ['switch qwen3:8b → llava:13b?', 'confidential: text only?'],
    ],
  ])('decideImageSend: %s', async (_name, modelId, useConfidential, answers, decision, asked) => {
    const seen: string[] = [];
    await expect(
      decideImageSend({
        endpointId: 'e',
        modelId,
        catalog,
        useConfidential,
        messages: prompts,
        confirmSwitch: (p) => (seen.push(p), answers[0]!),
        confirmTextOnly: (p) => (seen.push(p), answers[1]!),
      }),
    ).resolves.toEqual(decision);
    expect(seen).toEqual(asked);
  });

  it('without another vision model only the text-only question is asked', async () => {
    const seen: string[] = [];
    const decision = await decideImageSend({
      endpointId: 'e',
      modelId: 'qwen3:8b',
      catalog: [catalog[1]!],
      useConfidential: false,
      messages: prompts,
      confirmSwitch: () => true,
      confirmTextOnly: (p) => (seen.push(p), true),
    });
    expect(decision).toEqual({ action: 'send_text_only' });
    expect(seen).toEqual(['no vision model: text only?']);
  });
});

describe('the vision probe of an Ollama server', () => {
  let server: DevServerProcess;
  beforeAll(async () => {
    server = await startDevServerProcess();
  }, 60_000);
  afterAll(() => server.close());

  it('asks /api/show: families with clip mean vision, a capability list without it none', async () => {
    const base = `${server.url}/__local/ollama/v1/`;
    await expect(probeOllamaVision(base, 'llava:13b')).resolves.toEqual({
      support: 'yes',
      capabilities: ['vision'],
    });
    await expect(probeOllamaVision(base, 'qwen3:8b')).resolves.toEqual({
      support: 'no',
      capabilities: ['completion', 'tools'],
    });
    await expect(probeOllamaVision(base, 'missing')).resolves.toEqual({ support: 'unknown' });
    await expect(probeOllamaVision('http://127.0.0.1:9', 'x')).resolves.toEqual({
      support: 'unknown',
    });
  });

  it('builds a local catalog: declared entries stop the probe, the rest are asked', async () => {
    const base = `${server.url}/__local/ollama`;
    const catalogOut = await buildLocalModelCatalog({
      ids: ['qwen3:8b', 'llava:13b', 'nomic-embedding-text', 'custom'],
      declared: [{ id: 'custom', capabilities: ['completion'] }],
      provider: 'ollama',
      baseUrl: base,
    });
    expect(catalogOut).toEqual([
      { id: 'custom', capabilities: ['completion'] },
      { id: 'llava:13b', capabilities: ['completion', 'vision'] },
      { id: 'nomic-embedding-text', capabilities: ['embedding'] },
      { id: 'qwen3:8b', capabilities: ['completion'] },
    ]);
  });
});

describe('probeCatalogVision', () => {
  it('probes at most `concurrency` entries at a time, slice after slice', async () => {
    let running = 0;
    let most = 0;
    const asked: string[] = [];
    const ids = ['a', 'b', 'c', 'd', 'e', 'f', 'g'];
    const result = await probeCatalogVision({
      catalog: ids.map((id) => ({ id, capabilities: ['completion'] })),
      declaredCatalog: [{ id: 'g', capabilities: ['completion'] }],
      ollamaBaseUrl: 'x',
      concurrency: 3,
      probe: async (_base, id) => {
        asked.push(id);
        running += 1;
        most = Math.max(most, running);
        await Promise.resolve();
        running -= 1;
        return { support: id === 'b' ? 'yes' : 'unknown' };
      },
    });
    expect(most).toBe(3);
    expect(asked).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
    expect(result.find((e) => e.id === 'b')?.capabilities).toEqual(['completion', 'vision']);
  });
});
