// The developer trace of sends: the send-debug console entries and the debug beacons to a
// collector on this machine (127.0.0.1:7513). Both are off unless the developer switch in the
// diagnostics sheet is on; with it off nothing is written and nothing is sent.

export const DEVELOPER_TRACE_KEY = 'quorvel.debugSend';
export const DEBUG_BEACON_URL = 'http://127.0.0.1:7513/ingest/5b0f3c1e-7d2a-4e8b-9c61-2f4a8d0e6b37';
export const DEBUG_BEACON_SESSION = 'a7c3e9';

export function developerTraceEnabled(): boolean {
  try {
    return window.localStorage.getItem(DEVELOPER_TRACE_KEY) === '1';
  } catch {
    return false;
  }
}

export function setDeveloperTraceEnabled(on: boolean): void {
  try {
    if (on) window.localStorage.setItem(DEVELOPER_TRACE_KEY, '1');
    else window.localStorage.removeItem(DEVELOPER_TRACE_KEY);
  } catch {
    // Storage refused: the trace stays as it was.
  }
}

/**
 * One fire-and-forget beacon: nothing waits for it and a failure is ignored. `source` and
 * `step` name the place in the code that sent it.
 */
export function sendDebugBeacon(
  hypothesisId: string,
  source: string,
  step: string,
  message: string,
  data: Record<string, unknown>,
): void {
  if (!developerTraceEnabled()) return;
  try {
    const body = JSON.stringify({
      sessionId: DEBUG_BEACON_SESSION,
      hypothesisId,
      location: `${source}:${step}`,
      message,
      data,
      timestamp: Date.now(),
    });
    fetch(DEBUG_BEACON_URL, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Debug-Session-Id': DEBUG_BEACON_SESSION },
      body,
    }).catch(() => undefined);
  } catch {
    // A beacon that cannot be written or sent is dropped.
  }
}
