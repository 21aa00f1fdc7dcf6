import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  CHAT_API_BASE_URL_KEY,
  checkChatApiConfig,
  checkLocalChatApiUrl,
  normalizeChatApiBaseUrl,
  readChatApiBaseUrlOverride,
  writeChatApiBaseUrlOverride,
} from './chatApiAddress';
import {
  leadingInteger,
  MAX_OUTPUT_TOKENS_KEY,
  readMaxOutputTokensOverride,
  readStreamIdleTimeoutMs,
  readThinkingMode,
  resolveMaxOutputTokens,
  STREAM_TIMEOUT_KEY,
  THINKING_MODE_KEY,
  writeMaxOutputTokensOverride,
  writeStreamIdleTimeoutOverride,
} from './replySettings';

afterEach(() => vi.restoreAllMocks());

describe('normalizeChatApiBaseUrl', () => {
  it.each([
    ['  http\uFF1A\uFF0F\uFF0F192.168.1.10\uFF1A11434/  ', 'http://192.168.1.10:11434'],
    ['http://192.168.1.10:8000/v1/', 'http://192.168.1.10:8000/v1'],
    ['http://localhost:11434/?x=1#y', 'http://localhost:11434'],
    ['http://local host:1234', 'http://localhost:1234'],
    ['http\uFE55//127.0.0.1\u2236 8080', 'http://127.0.0.1:8080'],
    ['https://[fd00::1]:443/api//', 'https://[fd00::1]/api'],
    ['', null],
    ['   ', null],
    ['not a url', null],
    ['ftp://192.168.1.10', null],
  ])('%j → %j', (typed, expected) => {
    expect(normalizeChatApiBaseUrl(typed)).toBe(expected);
  });
});

describe('checkLocalChatApiUrl gives the first reason that applies', () => {
  it.each([
    ['nonsense', 'invalid_url'],
    ['ftp://user:pw@example.com:0', 'scheme_not_allowed'],
    ['http://user:pw@example.com:0', 'credentials_in_url'],
    ['http://example.com:0', 'invalid_port'],
    ['http://192.168.1.10:0', 'invalid_port'],
    ['http://api.example.com', 'remote_host_not_allowed'],
    ['http://8.8.8.8:11434', 'remote_host_not_allowed'],
  ])('%s → %s', (address, reason) => {
    expect(checkLocalChatApiUrl(address)).toEqual({ ok: false, reason });
  });

  it.each([
    'http://127.0.0.1:11434',
    'http://localhost:65535',
    'http://10.0.0.2:8000/v1',
    'http://[fd12::1]:11434',
    'http://studio.local:1234',
    'https://192.168.1.10',
  ])('accepts %s', (address) => {
    expect(checkLocalChatApiUrl(address)).toEqual({ ok: true, url: address });
  });
});

describe('checkChatApiConfig: the chat API a model task goes through', () => {
  it.each([
    // base, route, the answer
    ['http://127.0.0.1:11434', 'local', { ok: true, baseUrl: 'http://127.0.0.1:11434' }],
    ['https://api.example.com', 'hosted', { ok: true, baseUrl: 'https://api.example.com' }],
    // A relative gateway base is the page's own origin.
    ['/gateway', 'hosted', { ok: true, baseUrl: '/gateway' }],
    // No base at all is left to the caller's own rule.
    ['  ', 'hosted', { ok: true, baseUrl: '' }],
    ['https://api.example.com', 'local', { ok: false, reason: 'remote_host_not_allowed' }],
    ['http://localhost:0', 'local', { ok: false, reason: 'invalid_port' }],
    ['ftp://api.example.com', 'hosted', { ok: false, reason: 'scheme_not_allowed' }],
    ['https://me:pw@api.example.com', 'hosted', { ok: false, reason: 'credentials_in_url' }],
    ['http://[::1', 'hosted', { ok: false, reason: 'invalid_url' }],
  ] as const)('%s on the %s route', (base, route, answer) => {
    expect(checkChatApiConfig(base, route)).toEqual(answer.ok ? answer : { ...answer, route });
  });
});

describe('the model-server override', () => {
  it('stores the normalised address and drops one that fails the check', () => {
    writeChatApiBaseUrlOverride(' http://192.168.1.10:11434/ ');
    expect(localStorage.getItem(CHAT_API_BASE_URL_KEY)).toBe('http://192.168.1.10:11434');
    expect(readChatApiBaseUrlOverride()).toBe('http://192.168.1.10:11434');
    writeChatApiBaseUrlOverride('https://api.example.com');
    expect(localStorage.getItem(CHAT_API_BASE_URL_KEY)).toBeNull();
  });

  it('removes a stored address that no longer passes on its next read', () => {
    localStorage.setItem(CHAT_API_BASE_URL_KEY, 'https://api.example.com');
    expect(readChatApiBaseUrlOverride()).toBeNull();
    expect(localStorage.getItem(CHAT_API_BASE_URL_KEY)).toBeNull();
  });

  it('reads null when storage refuses', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(readChatApiBaseUrlOverride()).toBeNull();
  });
});

describe('reply limits', () => {
  it.each([
    [null, 'pro', 16_384],
    [null, 'pro_plus', 16_384],
    [null, 'standard', 8_192],
    [null, undefined, 8_192],
    ['100', 'free', 256],
    ['abc', 'pro', 16_384],
    ['-5', 'pro', 16_384],
    ['', 'pro', 16_384],
    ['4096.9', 'free', 4096],
    ['99999', 'free', 32_768],
  ])('stored %j with tier %j → %d tokens', (stored, accountTier, expected) => {
    if (stored !== null) localStorage.setItem(MAX_OUTPUT_TOKENS_KEY, stored);
    expect(resolveMaxOutputTokens({ accountTier })).toBe(expected);
  });

  it('writes clamped whole numbers and removes on null', () => {
    writeMaxOutputTokensOverride(10);
    expect(localStorage.getItem(MAX_OUTPUT_TOKENS_KEY)).toBe('256');
    writeMaxOutputTokensOverride(null);
    expect(readMaxOutputTokensOverride()).toBeNull();
    writeStreamIdleTimeoutOverride(90_700.5);
    expect(localStorage.getItem(STREAM_TIMEOUT_KEY)).toBe('90700');
    writeStreamIdleTimeoutOverride(1);
    expect(readStreamIdleTimeoutMs()).toBe(30_000);
    writeStreamIdleTimeoutOverride(null);
    expect(readStreamIdleTimeoutMs()).toBe(300_000);
  });

  it.each([
    ['9999999999', 7_200_000],
    ['0', 300_000],
    ['x', 300_000],
    ['45000', 45_000],
  ])('stored idle limit %j reads %d', (stored, expected) => {
    localStorage.setItem(STREAM_TIMEOUT_KEY, stored);
    expect(readStreamIdleTimeoutMs()).toBe(expected);
  });

  it.each([
    [null, 'auto'],
    ['', 'auto'],
    ['auto', 'auto'],
    ['1', 'on'],
    ['true', 'on'],
    ['on', 'on'],
    ['0', 'off'],
    ['false', 'off'],
    ['off', 'off'],
    ['maybe', 'auto'],
  ])('thinking %j reads %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem(THINKING_MODE_KEY, stored);
    expect(readThinkingMode()).toBe(expected);
  });

  it.each([
    ['90.7', 90],
    [' 20', 20],
    ['120s', 120],
    ['abc', null],
    ['', null],
  ])('field %j reads as %j', (text, expected) => {
    expect(leadingInteger(text)).toBe(expected);
  });
});
