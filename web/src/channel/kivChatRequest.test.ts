import { describe, expect, it } from 'vitest';
import {
  buildKivChatPayload,
  ENABLE_THINKING_KEY,
  isGreeting,
  kivChatUrl,
  modelPenalties,
  NUM_PREDICT_KEY,
  toWireMessage,
  type ConfidentialChatOptions,
} from './kivChatRequest';
import { gatewayBaseOf } from './kivRequestSession';
import { plainCryptoPort } from '@/testing/fakeKivEngine';

function payloadOf(extra: Partial<ConfidentialChatOptions>, stored: Record<string, string> = {}) {
  for (const [k, v] of Object.entries(stored)) window.localStorage.setItem(k, v);
  return buildKivChatPayload({
    apiBase: 'https://gw.example',
    engineId: 'e',
    tlsClientCertSha256: '',
    kid: 'k',
    model: 'm',
    messages: [
      {
        role: 'user',
        content: 'Explain how the transcript chain protects a streamed reply end to end.',
      },
    ],
    conversationId: 'c',
    crypto: plainCryptoPort(),
    ...extra,
  });
}

describe('addresses', () => {
  it.each([
    'https://gw.example/v1/',
    'https://gw.example',
    'https://gw.example/v1',
    ' https://gw.example// ',
  ])('%j', (base) => {
    expect(kivChatUrl(base)).toBe('https://gw.example/v1/kiv/chat/completions');
    expect(gatewayBaseOf(base)).toBe('https://gw.example');
  });
});

describe('payload', () => {
  it('keeps its keys in order', () => {
    const payload = payloadOf({
      tools: [{ type: 'function' }],
      sampling: { frequencyPenalty: 3, presencePenalty: Number.NaN },
    });
    expect(Object.keys(payload)).toEqual([
      'model',
      'messages',
      'tools',
      'tool_choice',
      'max_tokens',
      'frequency_penalty',
      'presence_penalty',
      'enable_thinking',
    ]);
    expect(payload).toMatchObject({
      tool_choice: 'auto',
      frequency_penalty: 2,
      presence_penalty: 0,
      enable_thinking: false,
    });
  });

  it.each([
    ['stored 100', { maxTokens: undefined }, { [NUM_PREDICT_KEY]: '100' }, 256],
    ['stored 99999', {}, { [NUM_PREDICT_KEY]: '99999' }, 32768],
    ['stored text', { accountTier: 'pro' }, { [NUM_PREDICT_KEY]: 'lots' }, 16384],
    ['stored 0', {}, { [NUM_PREDICT_KEY]: '0' }, 8192],
    ['the caller', { maxTokens: 77 }, {}, 77],
    ['null', { maxTokens: null }, {}, undefined],
  ])('max_tokens from %s', (_name, extra, stored, expected) => {
    expect(payloadOf(extra as Partial<ConfidentialChatOptions>, stored).max_tokens).toBe(expected);
  });

  it.each([
    ['tools', { tools: [{}], enableThinking: true }, {}, false],
    [
      'setting on, greeting',
      { messages: [{ role: 'user', content: 'Hello there!' }] },
      { [ENABLE_THINKING_KEY]: 'on' },
      false,
    ],
    [
      'auto with research and a long question',
      { researchActive: true },
      { [ENABLE_THINKING_KEY]: 'auto' },
      true,
    ],
    ['auto without research', {}, {}, false],
    ['explicit preference', { enableThinking: true }, { [ENABLE_THINKING_KEY]: 'off' }, true],
  ])('enable_thinking with %s', (_name, extra, stored, expected) => {
    expect(payloadOf(extra as Partial<ConfidentialChatOptions>, stored).enable_thinking).toBe(
      expected,
    );
  });
});

describe('greetings', () => {
  it.each([
    ['hi', true],
    ['Good   morning!!', true],
    ['hey there 👋', true],
    ['你好！', true],
    ['早', true],
    ['hi, can you help me', false],
    ['hello world', false],
    ['heya', false],
  ])('%j', (text, expected) => {
    expect(isGreeting(text)).toBe(expected);
  });
});

describe('model penalties', () => {
  it.each([
    ['google/gemma-4-31b-it', 3, { frequencyPenalty: 0.7, presencePenalty: 0.15 }],
    ['gemma4:31b@quorvel', 6, { frequencyPenalty: 1, presencePenalty: 0.15 }],
    ['org/Gemma-4@quorvel', 1, { frequencyPenalty: 0.4, presencePenalty: 0.15 }],
    ['gemma-4-e4b', 0, undefined],
    ['gemma-40', 2, undefined],
    ['mygemma4', 2, undefined],
  ])('%s with %i degraded replies', (model, degraded, expected) => {
    const got = modelPenalties(model, degraded);
    if (expected === undefined) {
      expect(got).toBeUndefined();
    } else {
      expect(got?.presencePenalty).toBe(expected.presencePenalty);
      expect(got?.frequencyPenalty).toBeCloseTo(expected.frequencyPenalty);
    }
  });
});

describe('messages', () => {
  it('sends images as content parts after the text', () => {
    expect(
      toWireMessage({
        role: 'user',
        content: 'look',
        images: [{ base64: 'AAA' }, { base64: 'BBB', mediaType: 'image/png' }],
      }),
    ).toEqual({
      role: 'user',
      content: [
        { type: 'text', text: 'look' },
        { type: 'image_url', image_url: { url: 'data:image/jpeg;base64,AAA' } },
        { type: 'image_url', image_url: { url: 'data:image/png;base64,BBB' } },
      ],
    });
  });
});
