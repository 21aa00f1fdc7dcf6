// Failed operations of the page (chat list reloads, chat changes, task-model preparation, chat
// requests, searches, link fetches) go to the console and to the diagnostics log, so "Copy" and
// "Save as file" carry them. Only the failure's own text is kept: never a message, and never a
// key or token that a failing address carried.
import { logDiagnostic, type DiagnosticLevel } from './diagnosticsLog';

const FAILURE_DETAIL_MAX_CHARS = 500;
const SECRET_IN_ADDRESS =
  /([?&#](?:api[_-]?key|key|token|access_token|auth|password|secret|sig|signature|q|query)=)[^&#\s"']+/gi;
const BEARER = /\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+/g;

/** The failure's own text, cut short, with credentials in addresses and headers masked. */
export function describeFailure(error: unknown): string | undefined {
  if (error === undefined || error === null) return undefined;
  let text: string;
  if (error instanceof Error) text = error.message || error.name;
  else if (typeof error === 'string') text = error;
  else {
    try {
      text = JSON.stringify(error) ?? String(error);
    } catch {
      text = String(error);
    }
  }
  return text
    .replace(SECRET_IN_ADDRESS, '$1…')
    .replace(BEARER, '$1 …')
    .slice(0, FAILURE_DETAIL_MAX_CHARS);
}

export function logFailure(
  message: string,
  error?: unknown,
  level: DiagnosticLevel = 'warn',
): void {
  console.warn(message, error);
  logDiagnostic(level, message, describeFailure(error));
}
