import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { sendDebugDetail, sendDebugMilestone, sendDebugPipeline } from '@/search/sendDebugLog';
import { injectMainModelSearchToolsGuidance } from '@/search/webToolGuidance';
import {
  DEBUG_BEACON_SESSION,
  DEBUG_BEACON_URL,
  sendDebugBeacon,
  setDeveloperTraceEnabled,
} from './developerTrace';

let fetchSpy: MockInstance<typeof fetch>;
let info: MockInstance<typeof console.info>;
let debug: MockInstance<typeof console.debug>;

beforeEach(() => {
  window.localStorage.clear();
  fetchSpy = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(null));
  info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
  debug = vi.spyOn(console, 'debug').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

function traceEverything() {
  sendDebugMilestone('Final search queries (2).');
  sendDebugDetail('2_expert_orchestrator_outcome', { hits: 3 });
  sendDebugPipeline('queries_ready', { count: 2 });
  sendDebugBeacon('K', 'execute-tool-call', 'web_search', 'repaired', { query: 'q' });
  injectMainModelSearchToolsGuidance([{ role: 'user', content: 'hi' }], {
    research: false,
    now: new Date(2026, 8, 11),
  });
}

describe('developer trace', () => {
  it('writes and sends nothing while the switch is off (the default)', () => {
    traceEverything();
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(info).not.toHaveBeenCalled();
    expect(debug).not.toHaveBeenCalled();
  });

  it('with the switch on, logs the entries and posts beacons to the local collector', () => {
    setDeveloperTraceEnabled(true);
    traceEverything();
    expect(info).toHaveBeenCalledTimes(2);
    expect(debug).toHaveBeenCalledTimes(1);
    const posts = fetchSpy.mock.calls.map(([url, init]) => ({
      url,
      headers: (init as RequestInit).headers,
      body: JSON.parse(String((init as RequestInit).body)) as Record<string, unknown>,
    }));
    expect(posts.every((p) => p.url === DEBUG_BEACON_URL)).toBe(true);
    expect(DEBUG_BEACON_URL).toMatch(
      /^http:\/\/127\.0\.0\.1:7513\/ingest\/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/,
    );
    expect(posts[0]!.headers).toEqual({
      'Content-Type': 'application/json',
      'X-Debug-Session-Id': DEBUG_BEACON_SESSION,
    });
    expect(posts.map((p) => [p.body.hypothesisId, p.body.location])).toEqual([
      ['K', 'execute-tool-call:web_search'],
      ['A', 'client-calendar-hint:formatClientCalendarHint'],
      ['A', 'search-tools-guidance:injectMainModelSearchToolsGuidance'],
    ]);
    expect(posts[2]!.body.data).toMatchObject({ ymdInGuidance: '2026-09-11', msgCount: 1 });

    setDeveloperTraceEnabled(false);
    fetchSpy.mockClear();
    traceEverything();
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('ignores a collector that is not there', async () => {
    setDeveloperTraceEnabled(true);
    fetchSpy.mockRejectedValue(new TypeError('Failed to fetch'));
    expect(() => sendDebugBeacon('F', 'run-worker', 'runWorker:catch', 'x', {})).not.toThrow();
    await Promise.resolve();
  });
});
