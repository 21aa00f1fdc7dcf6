import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { plainCryptoPort } from '@/testing/fakeKivEngine';
import {
  completeHostedTaskModelViaKiv,
  resolveTaskModelName,
  setTaskModelConfidentialDeps,
  setUsesHostedApiCheckForTests,
  streamHostedTaskModelViaKiv,
} from './hostedTaskModel';

beforeEach(() => setUsesHostedApiCheckForTests(() => true));
afterEach(() => {
  setTaskModelConfidentialDeps(null);
  setUsesHostedApiCheckForTests(null);
});

describe('task model name', () => {
  it.each([
    ['m2', ['m1@quorvel', 'm2'], 'm2@quorvel'],
    ['m1', ['m1@quorvel', 'm2'], 'm1@quorvel'],
    ['m3', ['m1@quorvel', 'm2'], 'm1@quorvel'],
    ['', [], 'unknown@quorvel'],
    [' x ', undefined, 'x@quorvel'],
    ['a@other', [], 'a@other'],
  ])('%j among %j', (model, engineModels, expected) => {
    expect(resolveTaskModelName(model, engineModels)).toBe(expected);
  });
});

describe('availability', () => {
  const crypto = plainCryptoPort();
  const deps = {
    apiBase: 'http://127.0.0.1:9',
    engineId: 'e',
    tlsClientCertSha256: '',
    kid: 'k',
    crypto,
  };

  it.each([
    ['an empty slot', null, {}],
    ['a blank engine', { ...deps, engineId: ' ' }, {}],
    ['a caller preferring the local server', deps, { preferLocalOllama: true }],
    ['a page off the hosted API', deps, { offHostedApi: true }],
  ])(
    'nothing is sent with %s',
    async (
      _name,
      slot,
      { offHostedApi, ...extra }: { offHostedApi?: boolean; preferLocalOllama?: boolean },
    ) => {
      setTaskModelConfidentialDeps(slot);
      if (offHostedApi) setUsesHostedApiCheckForTests(() => false);
      let sealed = 0;
      crypto.encryptRequest = () => ((sealed += 1), Promise.reject(new Error('sent')));
      await expect(
        completeHostedTaskModelViaKiv({ model: 'm', messages: [], ...extra }),
      ).resolves.toBeNull();
      await expect(
        streamHostedTaskModelViaKiv({
          model: 'm',
          messages: [],
          onDelta: () => undefined,
          ...extra,
        }),
      ).resolves.toBe(false);
      expect(sealed).toBe(0);
    },
  );

  it('a task without a conversation id gets a fresh task id, no thinking and 512 tokens', async () => {
    setTaskModelConfidentialDeps(deps);
    const seen: unknown[] = [];
    crypto.encryptRequest = (input) => (seen.push(input), Promise.reject(new Error('stop here')));
    await expect(completeHostedTaskModelViaKiv({ model: 'm', messages: [] })).rejects.toThrow(
      'stop here',
    );
    await expect(completeHostedTaskModelViaKiv({ model: 'm', messages: [] })).rejects.toThrow(
      'stop here',
    );
    const [a, b] = seen as {
      meta: { conversation_id: string };
      payload: { max_tokens: number; enable_thinking: boolean; model: string };
    }[];
    expect(a!.meta.conversation_id).toMatch(/^task:[0-9a-f-]{36}$/);
    expect(a!.meta.conversation_id).not.toBe(b!.meta.conversation_id);
    expect(a!.payload).toMatchObject({
      model: 'm@quorvel',
      max_tokens: 512,
      enable_thinking: false,
    });
  });
});
