// This build's settings, handed over by the host before any page script runs
// (window.__QUORVEL_BUILD__): the built-in gateway base and the trust switches. Where the
// host gave none (a browser, tests, an older host), the page takes the release values:
// no gateway base, the local quote required, no development mock quote.

export interface BuildSettings {
  /** The gateway base the page starts from ('' when the build names none). */
  apiBase: string;
  release: boolean;
  /** The engine challenge needs an SEV-SNP report verified locally (always in release). */
  requireLocalQuote: boolean;
  /** The development mock-quote key; null: no mock quote is ever valid. */
  developmentMockQuoteKey: string | null;
  /** The pinned Ed25519 key of the platform-binaries manifest (hex, '' when none). */
  platformBinariesKeyHex: string;
}

declare global {
  interface Window {
    __QUORVEL_BUILD__?: unknown;
  }
}

export const RELEASE_SETTINGS: Readonly<BuildSettings> = Object.freeze({
  apiBase: '',
  release: true,
  requireLocalQuote: true,
  developmentMockQuoteKey: null,
  platformBinariesKeyHex: '',
});

/** Reads the host's settings object; a malformed one counts as absent. */
export function parseBuildSettings(raw: unknown): BuildSettings {
  if (typeof raw !== 'object' || raw === null) return RELEASE_SETTINGS;
  const r = raw as Record<string, unknown>;
  if (
    typeof r.apiBase !== 'string' ||
    typeof r.release !== 'boolean' ||
    typeof r.requireLocalQuote !== 'boolean' ||
    !(r.developmentMockQuoteKey === null || typeof r.developmentMockQuoteKey === 'string') ||
    typeof r.platformBinariesKeyHex !== 'string'
  ) {
    return RELEASE_SETTINGS;
  }
  const release = r.release;
  return {
    apiBase: r.apiBase.trim(),
    release,
    // A release build never switches these off, whatever the object says.
    requireLocalQuote: release ? true : r.requireLocalQuote,
    developmentMockQuoteKey:
      release || r.developmentMockQuoteKey === '' ? null : r.developmentMockQuoteKey,
    platformBinariesKeyHex: r.platformBinariesKeyHex.trim().toLowerCase(),
  };
}

export function buildSettings(): BuildSettings {
  return parseBuildSettings(typeof window === 'undefined' ? undefined : window.__QUORVEL_BUILD__);
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * The local development gateway: a development build (mock quotes accepted) whose gateway
 * base is on this machine. Its engines show development evidence, never hardware evidence.
 */
export function developmentGatewayHost(settings: BuildSettings): string | null {
  if (settings.release || settings.developmentMockQuoteKey === null || settings.apiBase === '')
    return null;
  try {
    const url = new URL(settings.apiBase);
    return LOOPBACK_HOSTS.has(url.hostname) ? url.host : null;
  } catch {
    return null;
  }
}
