import { describe, expect, it } from 'vitest';
import {
  chooseChatRoute,
  discoverLocalEndpoints,
  isLocalEndpointUrl,
  localEndpointKey,
  pickLocalBase,
} from './localEndpoints';

describe('local endpoints', () => {
  it.each([
    ['http://192.168.1.20:11434', true],
    ['http://ada@192.168.1.20:11434', false],
    ['http://192.168.1.20:70000', false],
    ['http://[fe80::1]:8000', true],
    ['http://[::1]:11434', true],
    ['https://studio.local', true],
    ['http://box.localhost:1234', true],
    ['http://172.32.0.1', false],
    ['http://8.8.8.8', false],
    ['ftp://127.0.0.1', false],
    ['', false],
  ])('%s → %s', (url, local) => {
    expect(isLocalEndpointUrl(url)).toBe(local);
  });

  it('probes the known servers in order and keeps those that answer', async () => {
    const asked: string[] = [];
    const answering = new Set(['http://127.0.0.1:1234', 'http://127.0.0.1:11434']);
    const found = await discoverLocalEndpoints(undefined, {
      configuredBase: null,
      probe: (base) => {
        asked.push(base);
        return Promise.resolve(answering.has(base));
      },
    });
    expect(asked).toEqual([
      'http://127.0.0.1:11434',
      'http://127.0.0.1:8000',
      'http://127.0.0.1:1234',
      'http://127.0.0.1:8080',
    ]);
    expect(found.map((e) => [e.endpointId, e.label])).toEqual([
      ['ollama-11434', 'Ollama'],
      ['lmstudio-1234', 'LM Studio'],
    ]);
    expect(pickLocalBase(found, 'lmstudio-1234')).toBe('http://127.0.0.1:1234');
    expect(pickLocalBase(found, 'gone')).toBe('http://127.0.0.1:11434');
    expect(pickLocalBase(found.slice(1), 'ollama-11434')).toBe('http://127.0.0.1:1234');
    expect(pickLocalBase([], null)).toBeNull();
  });

  it('a configured base is probed alone and named by its host or known label', async () => {
    const yes = () => Promise.resolve(true);
    await expect(
      discoverLocalEndpoints(undefined, {
        configuredBase: 'http://192.168.1.20:11434',
        probe: yes,
      }),
    ).resolves.toEqual([
      {
        endpointId: 'configured',
        label: '192.168.1.20:11434',
        baseUrl: 'http://192.168.1.20:11434',
      },
    ]);
    await expect(
      discoverLocalEndpoints(undefined, { configuredBase: 'http://127.0.0.1:8000', probe: yes }),
    ).resolves.toEqual([
      { endpointId: 'configured', label: 'vLLM', baseUrl: 'http://127.0.0.1:8000' },
    ]);
    await expect(
      discoverLocalEndpoints(undefined, {
        configuredBase: 'http://127.0.0.1:8000',
        probe: () => Promise.resolve(false),
      }),
    ).resolves.toEqual([]);
  });

  it.each([
    [
      {
        confidentialMode: true,
        localInferenceAvailable: false,
        localBase: null,
        hostedBase: 'https://g/',
      },
      {
        ok: true,
        intent: 'confidential',
        transport: 'hosted',
        base: 'https://g',
        preferLocal: false,
      },
    ],
    [
      {
        confidentialMode: false,
        localInferenceAvailable: true,
        localBase: 'http://127.0.0.1:11434/',
        hostedBase: 'https://g',
      },
      {
        ok: true,
        intent: 'local',
        transport: 'local',
        base: 'http://127.0.0.1:11434',
        preferLocal: true,
      },
    ],
    [
      {
        confidentialMode: false,
        localInferenceAvailable: false,
        localBase: 'http://127.0.0.1:11434',
        hostedBase: 'https://g',
      },
      { ok: false, intent: 'local', reason: 'local_inference_unavailable' },
    ],
    [
      {
        confidentialMode: false,
        localInferenceAvailable: true,
        localBase: 'https://api.example.com',
        hostedBase: 'https://g',
      },
      { ok: false, intent: 'local', reason: 'local_inference_unavailable' },
    ],
  ])('chooseChatRoute %#', (settings, decision) => {
    expect(chooseChatRoute(settings)).toEqual(decision);
  });

  it('endpoint keys', () => {
    expect(localEndpointKey({ endpointCount: 2, chosenEndpointId: null, baseUrl: 'x' })).toBe(
      'local:default',
    );
    expect(
      localEndpointKey({ endpointCount: 1, chosenEndpointId: 'a', baseUrl: 'HTTP://Box:1/' }),
    ).toBe('http://box:1');
  });
});
