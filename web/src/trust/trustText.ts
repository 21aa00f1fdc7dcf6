// Helpers the stored trust and the trust decision read records with: lenient base64url, ISO
// times, trimmed texts and the page's local storage. The byte and digest helpers of the checks
// are in trustBytes.
import { base64UrlToBytes } from '@/channel/base64url';

/** Base64url or standard base64, padding optional; null when the text is not base64. */
export function decodeBase64Lenient(
  text: string | undefined | null,
): Uint8Array<ArrayBuffer> | null {
  if (typeof text !== 'string') return null;
  const trimmed = text.trim().replace(/=+$/, '');
  if (!/^[A-Za-z0-9+/_-]*$/.test(trimmed)) return null;
  try {
    return base64UrlToBytes(trimmed);
  } catch {
    return null;
  }
}

export function parseIsoMs(text: unknown): number | null {
  if (typeof text !== 'string' || text.trim() === '') return null;
  const ms = Date.parse(text.trim());
  return Number.isFinite(ms) ? ms : null;
}

export function trimmed(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

export function lowerTrimmed(value: unknown): string {
  return trimmed(value).toLowerCase();
}

/** The page's local storage, or null where there is none (or it refuses access). */
export function pageLocalStorage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}
