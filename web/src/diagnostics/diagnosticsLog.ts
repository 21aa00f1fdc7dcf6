// The page's diagnostics record: the newest entries in local storage and, on the desktop,
// each entry's line appended to the host's log file. Reading, clearing and saving the record
// (the diagnostics sheet) are in diagnosticsExport, the trust checks' security events in
// securityEvents.
import { invoke } from '@/shell/hostBridge';
import { isDesktopShell } from '@/shell/platform';

export type DiagnosticLevel = 'info' | 'warn' | 'error' | (string & {});

export interface DiagnosticEntry {
  ts: number;
  level: DiagnosticLevel;
  message: string;
  detail?: string;
}

export const DIAGNOSTICS_STORAGE_KEY = 'quorvel.diagnostics.v1';
export const DIAGNOSTICS_MAX_ENTRIES = 2500;
export const DIAGNOSTICS_DETAIL_MAX_CHARS = 4000;
const MAX_NESTED_RECORDINGS = 5;

let recordingsInProgress = 0;

export function formatDiagnosticLine(entry: DiagnosticEntry): string {
  let line = `[${new Date(entry.ts).toISOString()}] ${entry.level.toUpperCase()} ${entry.message}`;
  if (entry.detail) {
    const flat = entry.detail.replace(/\r\n|\n/g, ' ').slice(0, DIAGNOSTICS_DETAIL_MAX_CHARS);
    line += ` | ${flat}`;
  }
  return line;
}

export function readDiagnosticsEntries(): DiagnosticEntry[] {
  try {
    const raw = window.localStorage.getItem(DIAGNOSTICS_STORAGE_KEY);
    if (!raw) return [];
    const parsed: unknown = JSON.parse(raw);
    if (!parsed || typeof parsed !== 'object') return [];
    const entries = (parsed as { entries?: unknown }).entries;
    return Array.isArray(entries) ? (entries as DiagnosticEntry[]) : [];
  } catch {
    return [];
  }
}

export function logDiagnostic(level: DiagnosticLevel, message: string, detail?: string): void {
  if (recordingsInProgress >= MAX_NESTED_RECORDINGS) return;
  recordingsInProgress += 1;
  try {
    const entry: DiagnosticEntry = { ts: Date.now(), level, message };
    if (detail !== undefined) entry.detail = detail;
    const entries = [...readDiagnosticsEntries(), entry].slice(-DIAGNOSTICS_MAX_ENTRIES);
    window.localStorage.setItem(DIAGNOSTICS_STORAGE_KEY, JSON.stringify({ entries }));
    const line = formatDiagnosticLine(entry);
    if (isDesktopShell()) {
      invoke('desktop_append_diagnostics_line', { line }).catch(() => undefined);
    }
  } catch {
    // A record that cannot be stored is dropped, and its line is not sent either.
  } finally {
    recordingsInProgress -= 1;
  }
}

function describeThrown(value: unknown): string | undefined {
  if (value instanceof Error) return value.stack || value.message;
  if (value === undefined || value === null) return undefined;
  return String(value);
}

function describeRejection(reason: unknown): string | undefined {
  if (reason instanceof Error) return reason.stack || reason.message;
  if (typeof reason === 'string') return reason;
  try {
    const json = JSON.stringify(reason);
    return json === undefined ? String(reason) : json;
  } catch {
    return String(reason);
  }
}

/** Records uncaught errors and unhandled rejections; returns the remover. */
export function installDiagnosticsGlobalHooks(): () => void {
  if (typeof window === 'undefined') return () => undefined;
  const onError = (event: ErrorEvent) => {
    logDiagnostic('error', event.message || 'window.error', describeThrown(event.error));
  };
  const onRejection = (event: PromiseRejectionEvent) => {
    logDiagnostic('error', 'unhandledrejection', describeRejection(event.reason));
  };
  window.addEventListener('error', onError);
  window.addEventListener('unhandledrejection', onRejection);
  return () => {
    window.removeEventListener('error', onError);
    window.removeEventListener('unhandledrejection', onRejection);
  };
}
