// The diagnostics record as the diagnostics sheet shows it: its text, clearing it and saving it
// to a file.
import { saveFile, type SaveOutcome } from '@/shell/fileSaving';
import {
  DIAGNOSTICS_STORAGE_KEY,
  formatDiagnosticLine,
  readDiagnosticsEntries,
} from './diagnosticsLog';

export function getDiagnosticsLogText(): string {
  return readDiagnosticsEntries().map(formatDiagnosticLine).join('\n');
}

export function clearDiagnosticsLog(): void {
  try {
    window.localStorage.removeItem(DIAGNOSTICS_STORAGE_KEY);
  } catch {
    // ignored
  }
}

export function diagnosticsFileName(now: Date): string {
  return `quorvel-diagnostics-${now.toISOString().slice(0, 19).replace(/:/g, '-')}.log`;
}

export function diagnosticsFileContent(logText: string): string {
  return logText ? `${logText}\n` : '';
}

export function downloadDiagnosticsLogFile(now: Date = new Date()): Promise<SaveOutcome> {
  return saveFile(
    diagnosticsFileContent(getDiagnosticsLogText()),
    diagnosticsFileName(now),
    'text/plain;charset=utf-8',
  );
}
