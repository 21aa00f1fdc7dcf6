import { describe, expect, it } from 'vitest';
import { developmentGatewayHost, parseBuildSettings, RELEASE_SETTINGS } from './buildSettings';

const development = {
  apiBase: 'http://127.0.0.1:4100',
  release: false,
  requireLocalQuote: false,
  developmentMockQuoteKey: 'dev-key',
  platformBinariesKeyHex: 'AB',
};

describe('parseBuildSettings', () => {
  it.each([
    ['nothing from the host', undefined, RELEASE_SETTINGS],
    ['not an object', 'x', RELEASE_SETTINGS],
    ['a missing field', { ...development, release: undefined }, RELEASE_SETTINGS],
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
    expect(parseBuildSettings(raw)).toEqual(expected);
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
    expect(developmentGatewayHost(parseBuildSettings(raw))).toBe(expected);
  });
});
