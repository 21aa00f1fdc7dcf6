import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDevServerProcess, type DevServerProcess } from '@/trust/devServerProcess';
import type { LocalEndpoint } from '../local/localEndpoints';
import { ChatModels } from './chatModels';
import { CHAT_MODEL_KEY } from './storedModelChoice';
import { fetchHostedModelCatalog } from './hostedModelCatalog';

let server: DevServerProcess;
beforeAll(async () => {
  server = await startDevServerProcess();
}, 60_000);
afterAll(() => server.close());

const config = { taskModel: 'google/gemma-4-E4B-it', guardModel: 'qwen3guard-gen:0.6b' };

function holder(endpoints: () => LocalEndpoint[]) {
  return new ChatModels({
    config: () => config,
    locale: () => 'en',
    discover: () => Promise.resolve(endpoints()),
  });
}

describe('chat models of the local mode', () => {
  it('one server: chat models only, its catalog, the first model chosen and remembered', async () => {
    const models = holder(() => [
      { endpointId: 'configured', label: 'Local', baseUrl: `${server.url}/__local/ollama` },
    ]);
    models.setMode('local');
    await models.refreshLocalEndpoints();
    expect(models.state.models).toEqual(['llava:13b', 'qwen3:8b']);
    expect(models.state.modelProvider).toBe('ollama');
    expect(models.options().map((o) => o.label)).toEqual([
      'llava:13b (Ollama) · vision',
      'qwen3:8b (Ollama)',
    ]);
    expect(models.effectiveModel()).toBe('llava:13b');
    expect(models.localTarget()).toMatchObject({ provider: 'ollama' });
    // Model tasks of a local chat go to its server, not to the gateway.
    expect(models.checkTaskApiConfig('ftp://gateway.example')).toEqual({
      ok: true,
      baseUrl: `${server.url}/__local/ollama`,
    });
    models.selectChatModel({ model: 'qwen3:8b' });
    expect(JSON.parse(localStorage.getItem(CHAT_MODEL_KEY)!)).toEqual({ local: 'qwen3:8b' });
    await models.refreshChatModels();
    expect(models.effectiveModel()).toBe('qwen3:8b');
  });

  it('several servers: entries per server and model; the choice names the server', async () => {
    const models = holder(() => [
      { endpointId: 'ollama-11434', label: 'Ollama', baseUrl: `${server.url}/__local/ollama` },
      { endpointId: 'vllm-8000', label: 'vLLM', baseUrl: `${server.url}/__local/vllm` },
      { endpointId: 'gone', label: 'Gone', baseUrl: 'http://127.0.0.1:9' },
    ]);
    models.setMode('local');
    await models.refreshLocalEndpoints();
    expect(models.state.localEntries.map((e) => `${e.endpointLabel}:${e.model}`)).toEqual([
      'Ollama:llava:13b',
      'Ollama:qwen3:8b',
      'vLLM:Qwen/Qwen3.6-35B',
    ]);
    const vllm = models.options().find((o) => o.endpointId === 'vllm-8000')!;
    expect(vllm.label).toBe('Qwen/Qwen3.6-35B (vLLM) · vision — vLLM');
    models.selectChatModel(vllm);
    expect(models.effectiveModel()).toBe('Qwen/Qwen3.6-35B');
    expect(models.localTarget()).toEqual({
      baseUrl: `${server.url}/__local/vllm`,
      provider: 'vllm',
      endpointKey: 'local:vllm-8000',
    });
  });

  it('no server: no models and the unavailable text; modes keep their own choice', async () => {
    const models = holder(() => []);
    models.setEngines([{ engineId: 'e1', models: ['m1', 'm2', 'google/gemma-4-E4B-it'] }]);
    models.selectChatModel({ model: 'm2', engineId: 'e1' });
    models.setMode('local');
    await models.refreshLocalEndpoints();
    expect(models.state.models).toEqual([]);
    expect(models.state.error).toMatch(/local/i);
    expect(models.localTarget()).toBeNull();
    models.setMode('confidential');
    expect(models.effectiveModel()).toBe('m2');
    expect(models.options().map((o) => o.model)).toEqual(['m1', 'm2']);
  });
});

describe('chat models of the confidential mode', () => {
  it("merges the hosted list's catalog with the engines' and adds the tool rules", async () => {
    const hosted = await fetchHostedModelCatalog(server.url);
    expect(hosted).toContainEqual({
      id: 'quorvel-dev-chat',
      capabilities: ['completion', 'tools'],
    });
    expect(await fetchHostedModelCatalog('http://127.0.0.1:9')).toEqual([]);
    const models = holder(() => []);
    models.setEngines([
      { engineId: 'e1', models: ['quorvel-dev-chat', 'qwen3.6-30b'] },
      {
        engineId: 'e2',
        models: ['m3'],
        catalog: [{ id: 'm3', capabilities: ['completion', 'vision'] }],
      },
    ]);
    models.setHostedCatalog(hosted);
    const catalog = models.state.modelCatalog;
    expect(catalog.find((e) => e.id === 'quorvel-dev-chat')?.capabilities).toEqual([
      'completion',
      'tools',
    ]);
    expect(catalog.find((e) => e.id === 'qwen3.6-30b')?.capabilities).toEqual([
      'completion',
      'tools',
    ]);
    expect(models.options().map((o) => o.label)).toEqual([
      'quorvel-dev-chat (Quorvel) — e1',
      'qwen3.6-30b (Quorvel) — e1',
      'm3 (Quorvel) · vision — e2',
    ]);
    // Model tasks of a confidential chat go through the gateway.
    expect(models.checkTaskApiConfig('ftp://gateway.example')).toEqual({
      ok: false,
      reason: 'scheme_not_allowed',
      route: 'hosted',
    });
  });
});
