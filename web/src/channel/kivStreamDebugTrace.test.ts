import { describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '@/testing/fakeShell';
import {
  createKivStreamDebugTrace,
  formatKivTraceLine,
  loopbackIngestUrl,
} from './kivStreamDebugTrace';

const TS = Date.UTC(2024, 0, 2, 3, 4, 5, 6);

function deps() {
  return {
    now: () => TS,
    fetch: vi.fn(() => Promise.resolve(new Response(null))),
    log: vi.fn(),
  };
}

describe('loopbackIngestUrl', () => {
  it.each([
    { text: 'http://127.0.0.1:7777/ingest', ok: true },
    { text: 'http://127.4.5.6/x', ok: true },
    { text: 'http://localhost:9000', ok: true },
    { text: 'http://[::1]:9000/', ok: true },
    { text: 'https://collector.example/ingest', ok: false },
    { text: 'http://10.0.0.5/ingest', ok: false },
    { text: 'http://127.0.0.1.evil.example/', ok: false },
    { text: 'http://user:pw@127.0.0.1/', ok: false },
    { text: 'file:///tmp/x', ok: false },
    { text: 'not a url', ok: false },
    { text: null, ok: false },
  ])('$text → $ok', ({ text, ok }) => {
    expect(loopbackIngestUrl(text) !== null).toBe(ok);
  });
});

describe('createKivStreamDebugTrace', () => {
  it('does nothing unless switched on', () => {
    const d = deps();
    const trace = createKivStreamDebugTrace(d);
    trace.record('stream', 'chunk', { n: 1 });
    expect(trace.enabled).toBe(false);
    expect(d.log).not.toHaveBeenCalled();
  });

  it('writes the host line on the desktop and posts only to a loopback collector', async () => {
    window.localStorage.setItem('quorvel.debugKivStream', '1');
    window.localStorage.setItem('quorvel.debugKivStreamIngest', 'http://127.0.0.1:7777/ingest');
    const shell = installFakeShell({ desktop_append_diagnostics_line: () => null });
    const d = deps();
    createKivStreamDebugTrace(d).record('decode', 'frame', { seq: 3 });
    expect(shell.calls).toEqual([
      {
        cmd: 'desktop_append_diagnostics_line',
        args: { line: '[2024-01-02T03:04:05.006Z] INFO [kiv-debug] decode frame | {"seq":3}' },
      },
    ]);
    expect(d.fetch).toHaveBeenCalledWith('http://127.0.0.1:7777/ingest', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Debug-Session-Id': 'kiv-stream' },
      body: JSON.stringify({
        kind: 'trace',
        location: 'decode',
        message: 'frame',
        data: { seq: 3 },
        timestamp: TS,
      }),
    });
  });

  it('never posts to an address off this machine', () => {
    window.localStorage.setItem('quorvel.debugKivStream', '1');
    window.localStorage.setItem('quorvel.debugKivStreamIngest', 'https://collector.example/x');
    const d = deps();
    createKivStreamDebugTrace(d).record('decode', 'frame', {});
    expect(d.fetch).not.toHaveBeenCalled();
    expect(d.log).toHaveBeenCalledTimes(1);
  });

  it('cuts the data of a line to 2000 characters', () => {
    const line = formatKivTraceLine({
      kind: 'trace',
      location: 'l',
      message: 'm',
      data: 'x'.repeat(5000),
      timestamp: TS,
    });
    expect(line.split(' | ')[1]).toHaveLength(2000);
  });
});
