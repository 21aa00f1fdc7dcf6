import { describe, expect, it } from 'vitest';
import {
  builtPageSettings,
  developmentGatewayHost,
  parseHostSettings,
  RELEASE_HOST_SETTINGS,
} from './hostSettings';

const development = {
  apiBase: 'http://127.0.0.1:4100',
  release: false,
  requireLocalQuote: false,
  developmentMockQuoteKey: 'dev-key',
  platformBinariesKeyHex: 'AB',
};

describe('parseHostSettings', () => {
  it.each([
    ['nothing from the host', undefined, RELEASE_HOST_SETTINGS],
    ['not an object', 'x', RELEASE_HOST_SETTINGS],
    ['a missing field', { ...development, release: undefined }, RELEASE_HOST_SETTINGS],
    ['a development build', development, { ...development, platformBinariesKeyHex: 'ab' }],
    [
      'a release build that names development switches anyway',
      { ...development, release: true },
      {
        ...development,
        release: true,
        requireLocalQuote: true,
        developmentMockQuoteKey: null,
        platformBinariesKeyHex: 'ab',
      },
    ],
    [
      'an empty mock key',
      { ...development, developmentMockQuoteKey: '' },
      { ...development, developmentMockQuoteKey: null, platformBinariesKeyHex: 'ab' },
    ],
  ])('%s', (_name, raw, expected) => {
    expect(parseHostSettings(raw)).toEqual(expected);
  });
});

describe('developmentGatewayHost', () => {
  it.each([
    ['loopback development build', development, '127.0.0.1:4100'],
    ['localhost', { ...development, apiBase: 'http://localhost:9' }, 'localhost:9'],
    ['a remote gateway', { ...development, apiBase: 'https://gateway.example' }, null],
    ['release build', { ...development, release: true }, null],
    ['no mock key', { ...development, developmentMockQuoteKey: null }, null],
    ['no base', { ...development, apiBase: '' }, null],
    ['a base that is no URL', { ...development, apiBase: 'not a url' }, null],
  ])('%s', (_name, raw, expected) => {
    expect(developmentGatewayHost(parseHostSettings(raw))).toBe(expected);
  });
});

describe('the gateway base of this run', () => {
  it('comes from the host when it names one', async () => {
    const { builtInApiBase } = await import('@/gateway/apiBase');
    const before = builtInApiBase();
    window.__QUORVEL_HOST_SETTINGS__ = { ...development, apiBase: 'http://127.0.0.1:4242/' };
    try {
      expect(builtInApiBase()).toBe('http://127.0.0.1:4242');
    } finally {
      delete window.__QUORVEL_HOST_SETTINGS__;
    }
    expect(builtInApiBase()).toBe(before);
  });
});

describe('the settings a hosted build carries', () => {
  const origin = 'http://127.0.0.1:5123';
  it.each([
    ['none: a plain build', undefined, undefined],
    ['text that is no JSON', '{', RELEASE_HOST_SETTINGS],
    [
      'a named gateway',
      JSON.stringify(development),
      { ...development, platformBinariesKeyHex: 'ab' },
    ],
    [
      'the gateway that serves the page',
      JSON.stringify({ ...development, apiBase: 'same-origin' }),
      { ...development, apiBase: origin, platformBinariesKeyHex: 'ab' },
    ],
    [
      'a release build never takes development switches',
      JSON.stringify({ ...development, apiBase: 'https://gw.example', release: true }),
      {
        ...RELEASE_HOST_SETTINGS,
        apiBase: 'https://gw.example',
        platformBinariesKeyHex: 'ab',
      },
    ],
  ])('%s', (_name, text, expected) => {
    expect(builtPageSettings(text, origin)).toEqual(expected);
  });

  it('lets the development gateway serving the page count as the development gateway', () => {
    const settings = builtPageSettings(
      JSON.stringify({ ...development, apiBase: 'same-origin' }),
      origin,
    );
    expect(settings && developmentGatewayHost(settings)).toBe('127.0.0.1:5123');
  });
});
