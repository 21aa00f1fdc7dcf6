// A developer trace of the envelope stream, switched on by "quorvel.debugKivStream" = "1".
// Records go to the console and, on the desktop, to the host's diagnostics file. A copy may be
// POSTed to a collector named in "quorvel.debugKivStreamIngest", but only when that address is
// on this machine's loopback: stream details never leave the device through this switch.
import { invoke } from '@/shell/hostBridge';
import { isDesktopShell } from '@/shell/platform';

export const KIV_DEBUG_SWITCH_KEY = 'quorvel.debugKivStream';
export const KIV_DEBUG_INGEST_KEY = 'quorvel.debugKivStreamIngest';
const DATA_MAX_CHARS = 2000;

export interface KivTraceRecord {
  kind: string;
  location: string;
  message: string;
  data?: unknown;
  timestamp: number;
}

export interface KivStreamDebugTrace {
  enabled: boolean;
  record(location: string, message: string, data?: unknown, kind?: string): void;
}

export interface KivTraceDependencies {
  now: () => number;
  fetch: typeof fetch;
  log: (...args: unknown[]) => void;
}

function readSetting(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** A collector address the trace may post to: http(s) on 127.0.0.0/8, localhost or [::1]. */
export function loopbackIngestUrl(text: string | null): string | null {
  if (!text) return null;
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.username || url.password) return null;
  const host = url.hostname.toLowerCase();
  const loopback = host === 'localhost' || host === '[::1]' || /^127(\.\d{1,3}){3}$/.test(host);
  return loopback ? url.toString() : null;
}

export function formatKivTraceLine(record: KivTraceRecord): string {
  let json: string;
  try {
    json = JSON.stringify(record.data) ?? '';
  } catch {
    json = String(record.data);
  }
  return `[${new Date(record.timestamp).toISOString()}] INFO [kiv-debug] ${record.location} ${record.message} | ${json.slice(0, DATA_MAX_CHARS)}`;
}

const defaultDependencies = (): KivTraceDependencies => ({
  now: () => Date.now(),
  fetch: (...args) => fetch(...args),
  log: (...args) => console.debug(...args),
});

export function createKivStreamDebugTrace(
  deps: KivTraceDependencies = defaultDependencies(),
): KivStreamDebugTrace {
  const enabled = readSetting(KIV_DEBUG_SWITCH_KEY) === '1';
  return {
    enabled,
    record(location, message, data, kind = 'trace') {
      if (!enabled) return;
      const record: KivTraceRecord = { kind, location, message, data, timestamp: deps.now() };
      deps.log('[kiv-debug]', record);
      if (isDesktopShell()) {
        invoke('desktop_append_diagnostics_line', { line: formatKivTraceLine(record) }).catch(
          () => undefined,
        );
      }
      const ingest = loopbackIngestUrl(readSetting(KIV_DEBUG_INGEST_KEY));
      if (ingest) {
        deps
          .fetch(ingest, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Debug-Session-Id': 'kiv-stream' },
            body: JSON.stringify(record),
          })
          .catch(() => undefined);
      }
    },
  };
}
