import { beforeEach, describe, expect, it, vi } from 'vitest';
import { readDiagnosticsEntries } from './diagnosticsLog';
import { describeFailure, logFailure } from './failureLog';

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('failure log', () => {
  it('records the operation and its failure text in the diagnostics log', () => {
    logFailure('chat list reload failed', new Error('database is locked'));
    logFailure('preparing the task model failed', 'no engine', 'error');
    logFailure('link fetch failed');
    expect(readDiagnosticsEntries()).toMatchObject([
      { level: 'warn', message: 'chat list reload failed', detail: 'database is locked' },
      { level: 'error', message: 'preparing the task model failed', detail: 'no engine' },
      { level: 'warn', message: 'link fetch failed' },
    ]);
    expect(readDiagnosticsEntries()[2]).not.toHaveProperty('detail');
  });

  it.each([
    [
      'a key in an address',
      new Error('GET https://s.example/q?api_key=sk-123&q=x failed'),
      'GET https://s.example/q?api_key=…&q=… failed',
    ],
    [
      'a bearer token',
      'HTTP 401 (Authorization: Bearer abc.def-ghi)',
      'HTTP 401 (Authorization: Bearer …)',
    ],
    [
      'a token fragment',
      'https://a.example/#access_token=xyz',
      'https://a.example/#access_token=…',
    ],
    ['a record', { status: 502 }, '{"status":502}'],
    ['a long text', 'x'.repeat(2000), 'x'.repeat(500)],
  ])('keeps %s out of the record', (_name, error, detail) => {
    expect(describeFailure(error)).toBe(detail);
  });
});
