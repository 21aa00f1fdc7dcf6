import { describe, expect, it, vi } from 'vitest';
import { installFakeShell, rejectWith } from '@/testing/fakeShell';
import {
  clearDiagnosticsLog,
  diagnosticsFileContent,
  diagnosticsFileName,
  getDiagnosticsLogText,
} from './diagnosticsExport';
import {
  formatDiagnosticLine,
  installDiagnosticsGlobalHooks,
  logDiagnostic,
  readDiagnosticsEntries,
} from './diagnosticsLog';
import { logSecurityEvent, redactSecurityFields } from './securityEvents';

const TS = Date.UTC(2024, 0, 2, 3, 4, 5, 678);

describe('line form', () => {
  it.each([
    { name: 'no detail', detail: undefined, line: '[2024-01-02T03:04:05.678Z] WARN msg' },
    { name: 'empty detail', detail: '', line: '[2024-01-02T03:04:05.678Z] WARN msg' },
    {
      name: 'line breaks flattened',
      detail: 'a\r\nb\nc',
      line: '[2024-01-02T03:04:05.678Z] WARN msg | a b c',
    },
    { name: 'bare CR kept', detail: 'a\rb', line: '[2024-01-02T03:04:05.678Z] WARN msg | a\rb' },
    {
      name: 'detail cut',
      detail: 'x'.repeat(5000),
      line: `[2024-01-02T03:04:05.678Z] WARN msg | ${'x'.repeat(4000)}`,
    },
  ])('$name', ({ detail, line }) => {
    expect(formatDiagnosticLine({ ts: TS, level: 'warn', message: 'msg', detail })).toBe(line);
  });
});

describe('record', () => {
  it('keeps the newest 2500 entries', () => {
    const entries = Array.from({ length: 2500 }, (_, i) => ({
      ts: i,
      level: 'info',
      message: `m${i}`,
    }));
    window.localStorage.setItem('quorvel.diagnostics.v1', JSON.stringify({ entries }));
    logDiagnostic('info', 'newest');
    const stored = readDiagnosticsEntries();
    expect(stored).toHaveLength(2500);
    expect(stored[0]!.message).toBe('m1');
    expect(stored.at(-1)!.message).toBe('newest');
  });

  it('keeps the whole detail in the stored entry', () => {
    logDiagnostic('error', 'big', 'y'.repeat(5000));
    expect(readDiagnosticsEntries()[0]!.detail).toHaveLength(5000);
  });

  it.each([
    { name: 'corrupted JSON', raw: '{not json' },
    { name: 'entries not an array', raw: '{"entries":5}' },
    { name: 'not an object', raw: '"text"' },
  ])('$name reads as empty and the next entry starts afresh', ({ raw }) => {
    window.localStorage.setItem('quorvel.diagnostics.v1', raw);
    expect(readDiagnosticsEntries()).toEqual([]);
    logDiagnostic('info', 'fresh');
    expect(readDiagnosticsEntries().map((e) => e.message)).toEqual(['fresh']);
  });

  it('stops recordings nested more than five deep', () => {
    const setItem = Storage.prototype.setItem;
    let depth = 0;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, k, v) {
      setItem.call(this, k, v);
      if (depth < 10) {
        depth += 1;
        logDiagnostic('info', `nested${depth}`);
      }
    });
    logDiagnostic('info', 'outer');
    expect(readDiagnosticsEntries()).toHaveLength(5);
  });

  it('joins the lines of the log text and clears the record', () => {
    logDiagnostic('info', 'one');
    logDiagnostic('warn', 'two', 'd');
    expect(getDiagnosticsLogText().split('\n')).toHaveLength(2);
    expect(getDiagnosticsLogText()).toMatch(/INFO one\n.*WARN two \| d$/);
    clearDiagnosticsLog();
    expect(getDiagnosticsLogText()).toBe('');
  });

  it('sends each line to the host on the desktop and ignores a rejection', async () => {
    const shell = installFakeShell({ desktop_append_diagnostics_line: rejectWith('disk full') });
    logDiagnostic('error', 'boom');
    await Promise.resolve();
    expect(shell.calls).toEqual([
      {
        cmd: 'desktop_append_diagnostics_line',
        args: { line: expect.stringMatching(/ ERROR boom$/) },
      },
    ]);
  });

  it('sends nothing to the host when the record cannot be stored', () => {
    const shell = installFakeShell({ desktop_append_diagnostics_line: () => null });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    logDiagnostic('error', 'lost');
    expect(shell.calls).toEqual([]);
  });
});

describe('file export', () => {
  it.each([
    { text: '', content: '' },
    { text: 'a\nb', content: 'a\nb\n' },
  ])('content of "$text"', ({ text, content }) => {
    expect(diagnosticsFileContent(text)).toBe(content);
  });

  it('names the file after the UTC time in whole seconds', () => {
    expect(diagnosticsFileName(new Date(TS))).toBe('quorvel-diagnostics-2024-01-02T03-04-05.log');
  });
});

describe('global hooks', () => {
  it.each([
    {
      name: 'error with stack',
      event: () =>
        new ErrorEvent('error', {
          message: 'bad',
          error: Object.assign(new Error('bad'), { stack: 'STACK' }),
        }),
      message: 'bad',
      detail: 'STACK',
    },
    {
      name: 'error without message',
      event: () => new ErrorEvent('error', {}),
      message: 'window.error',
      detail: undefined,
    },
    {
      name: 'non-error value',
      event: () => new ErrorEvent('error', { message: 'm', error: 42 }),
      message: 'm',
      detail: '42',
    },
  ])('window error: $name', ({ event, message, detail }) => {
    const remove = installDiagnosticsGlobalHooks();
    window.dispatchEvent(event());
    remove();
    const [entry] = readDiagnosticsEntries();
    expect([entry?.level, entry?.message, entry?.detail]).toEqual(['error', message, detail]);
  });

  it.each([
    { name: 'text', reason: 'nope', detail: 'nope' },
    { name: 'object', reason: { code: 1 }, detail: '{"code":1}' },
    { name: 'error', reason: Object.assign(new Error('x'), { stack: 'S' }), detail: 'S' },
    {
      name: 'cyclic',
      reason: (() => {
        const o: Record<string, unknown> = {};
        o.self = o;
        return o;
      })(),
      detail: '[object Object]',
    },
  ])('unhandled rejection: $name', ({ reason, detail }) => {
    const remove = installDiagnosticsGlobalHooks();
    const event = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.defineProperty(event, 'reason', { value: reason });
    window.dispatchEvent(event);
    remove();
    window.dispatchEvent(event);
    expect(readDiagnosticsEntries()).toEqual([
      expect.objectContaining({ message: 'unhandledrejection', detail }),
    ]);
  });
});

describe('security events', () => {
  it.each([
    { name: 'engineId', value: 'e'.repeat(300), out: 'e'.repeat(240) },
    { name: 'accessToken', value: 'abc', out: '[redacted]' },
    { name: 'reason', value: 'short reason', out: 'short reason' },
    { name: 'userEmail', value: 'a@b.c', out: '[redacted]' },
    { name: 'QUOTE_B64', value: 'q', out: '[redacted]' },
    { name: 'count', value: 7, out: 7 },
  ])('$name', ({ name, value, out }) => {
    expect(redactSecurityFields({ [name]: value })).toEqual({ [name]: out });
  });

  it('leaves out undefined fields and records an info entry', () => {
    logSecurityEvent('engine_trust_failed', { engineId: 'e1', epochId: undefined, reason: 'r' });
    expect(readDiagnosticsEntries()).toEqual([
      expect.objectContaining({
        level: 'info',
        message: 'security.engine_trust_failed',
        detail: '{"engineId":"e1","reason":"r"}',
      }),
    ]);
  });
});
