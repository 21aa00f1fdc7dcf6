// The send-debug log: milestones and detail entries of a send written to the browser
// console only (never sent anywhere), while the developer trace is switched on. Entries carry
// sizes, counts, modes and addresses, not the user's prompt or messages; an API key found in a
// logged URL or body is masked.
import { developerTraceEnabled } from '@/diagnostics/developerTrace';

const PREFIX = '[Quorvel send-debug]';

function stamp(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return (
    `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())} ` +
    `${pad(now.getHours())}:${pad(now.getMinutes())}:${pad(now.getSeconds())}`
  );
}

export function sendDebugMilestone(text: string, now: Date = new Date()): void {
  if (!developerTraceEnabled()) return;
  console.info(`${PREFIX} [${stamp(now)}] ${text}`);
}

export function sendDebugDetail(step: string, detail: Record<string, unknown>): void {
  if (!developerTraceEnabled()) return;
  console.info(`${PREFIX} ${step}`, detail);
}

export function sendDebugPipeline(phase: string, detail: Record<string, unknown>): void {
  if (!developerTraceEnabled()) return;
  console.debug(`${PREFIX} [search-pipeline] ${phase}`, detail);
}

/** Every occurrence of an API key of 8 or more characters replaced by a marker. */
export function maskApiKey(text: string, apiKey: string): string {
  const key = apiKey.trim();
  if (key.length < 8) return text;
  const encoded = encodeURIComponent(key);
  return text.replaceAll(key, '[REDACTED_API_KEY]').replaceAll(encoded, '[REDACTED_API_KEY]');
}

/** A URL for the log: the API key masked and the query string's values left out. */
export function loggableUrl(url: string, apiKey: string): string {
  const masked = maskApiKey(url, apiKey);
  const at = masked.indexOf('?');
  if (at < 0) return masked;
  const names = masked
    .slice(at + 1)
    .split('&')
    .map((pair) => pair.split('=')[0])
    .filter(Boolean);
  return `${masked.slice(0, at)}?${names.map((name) => `${name}=…`).join('&')}`;
}
