// Every address that leaves the application goes through openExternalUrl: on the desktop to
// the system browser through the host, elsewhere to a fresh browser context.
import { invoke } from './hostBridge';
import { isDesktopShell } from './platform';

const PLACEHOLDER_BASE = 'https://placeholder.invalid/';
let openCounter = 0;

export function isAbsoluteHttpUrl(text: string): boolean {
  const trimmed = text.trim();
  if (!/^https?:\/\//i.test(trimmed)) return false;
  try {
    const url = new URL(trimmed);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

/** The trimmed text when it resolves to an http(s) address (relative ones included), else null. */
export function safeExternalHref(text: string): string | null {
  const trimmed = text.trim();
  try {
    const url = new URL(trimmed, PLACEHOLDER_BASE);
    return url.protocol === 'http:' || url.protocol === 'https:' ? trimmed : null;
  } catch {
    return null;
  }
}

export async function openExternalUrl(address: string): Promise<void> {
  const typed = address.trim();
  if (!isAbsoluteHttpUrl(typed)) return;
  // Schemes are case-insensitive ("HTTPS://…"); the openers take them in their usual form.
  const url = typed.replace(/^https?:/i, (scheme) => scheme.toLowerCase());
  if (isDesktopShell()) {
    try {
      await invoke('desktop_open_external_http_url', { url });
    } catch {
      await invoke('plugin:shell|open', { path: url });
    }
    return;
  }
  openCounter += 1;
  window.open(url, `quorvel-ext-${Date.now()}-${openCounter}`, 'noopener,noreferrer');
}
