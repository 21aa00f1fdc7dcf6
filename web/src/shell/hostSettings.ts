// The settings the desktop host hands over before any page script runs
// (window.__QUORVEL_HOST_SETTINGS__): the gateway base of this run (a development build may take
// it from QUORVEL_API_BASE, which is how `make run` points it at the local development gateway)
// and the build's trust switches. Where the host gave none, a hosted build of the page takes
// the same settings from its own build (VITE_QUORVEL_PAGE_SETTINGS, written by `make hosted`
// from the build settings; an apiBase of "same-origin" is the page's own origin, for a page the
// gateway serves itself). Where neither names any (a browser on a plain build, tests, an older
// host), the page takes the release values: no base, the local quote required, no development
// mock quote.

export interface HostSettings {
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
    __QUORVEL_HOST_SETTINGS__?: unknown;
  }
}

export const RELEASE_HOST_SETTINGS: Readonly<HostSettings> = Object.freeze({
  apiBase: '',
  release: true,
  requireLocalQuote: true,
  developmentMockQuoteKey: null,
  platformBinariesKeyHex: '',
});

/** Reads the host's settings object; a malformed one counts as absent. */
export function parseHostSettings(raw: unknown): HostSettings {
  if (typeof raw !== 'object' || raw === null) return RELEASE_HOST_SETTINGS;
  const r = raw as Record<string, unknown>;
  if (
    typeof r.apiBase !== 'string' ||
    typeof r.release !== 'boolean' ||
    typeof r.requireLocalQuote !== 'boolean' ||
    !(r.developmentMockQuoteKey === null || typeof r.developmentMockQuoteKey === 'string') ||
    typeof r.platformBinariesKeyHex !== 'string'
  ) {
    return RELEASE_HOST_SETTINGS;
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

/** The apiBase of a hosted build that the gateway serves on its own origin. */
export const SAME_ORIGIN_API_BASE = 'same-origin';

/** The settings a hosted build of the page carries (`make hosted`), or undefined. */
export function builtPageSettings(
  text: string | undefined,
  origin: string | undefined,
): HostSettings | undefined {
  if (!text) return undefined;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return RELEASE_HOST_SETTINGS;
  }
  const parsed = parseHostSettings(raw);
  if (parsed.apiBase !== SAME_ORIGIN_API_BASE) return parsed;
  return { ...parsed, apiBase: origin ?? '' };
}

export function hostSettings(): HostSettings {
  const fromHost = typeof window === 'undefined' ? undefined : window.__QUORVEL_HOST_SETTINGS__;
  if (fromHost !== undefined) return parseHostSettings(fromHost);
  const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};
  const built = builtPageSettings(
    env.VITE_QUORVEL_PAGE_SETTINGS,
    typeof window === 'undefined' ? undefined : window.location.origin,
  );
  return built ?? RELEASE_HOST_SETTINGS;
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * The local development gateway: a development build (mock quotes accepted) whose gateway
 * base is on this machine. Its engines show development evidence, never hardware evidence.
 */
export function developmentGatewayHost(settings: HostSettings): string | null {
  if (settings.release || settings.developmentMockQuoteKey === null || settings.apiBase === '')
    return null;
  try {
    const url = new URL(settings.apiBase);
    return LOOPBACK_HOSTS.has(url.hostname) ? url.host : null;
  } catch {
    return null;
  }
}

/**
 * The security libraries' build values the desktop host hands over with its settings
 * (`libraryProvenance`, keyed as the page's VITE_QUORVEL_KIV_* / VITE_QUORVEL_BRANTEL_* build
 * settings); only text values are taken. Empty where the host names none.
 */
export function hostLibraryProvenance(): Record<string, string> {
  const raw = typeof window === 'undefined' ? undefined : window.__QUORVEL_HOST_SETTINGS__;
  if (typeof raw !== 'object' || raw === null) return {};
  const values = (raw as { libraryProvenance?: unknown }).libraryProvenance;
  if (typeof values !== 'object' || values === null) return {};
  return Object.fromEntries(
    Object.entries(values).filter(
      (entry): entry is [string, string] =>
        /^VITE_QUORVEL_(KIV|BRANTEL)_[A-Z0-9_]+$/.test(entry[0]) && typeof entry[1] === 'string',
    ),
  );
}

/** Where the desktop host keeps secrets this run: the desktop's keyring, or private files. */
export type SecretStorage = 'keyring' | 'files';

/**
 * Where the desktop host keeps secrets (sign-in tokens, MCP sign-ins, search keys) this run
 * (`secretStorage` of the host settings): "files" when no keyring answered at start, so they are
 * stored in files readable only by this user. Null when no host said.
 */
export function hostSecretStorage(): SecretStorage | null {
  const raw = typeof window === 'undefined' ? undefined : window.__QUORVEL_HOST_SETTINGS__;
  if (typeof raw !== 'object' || raw === null) return null;
  const storage = (raw as { secretStorage?: unknown }).secretStorage;
  return storage === 'keyring' || storage === 'files' ? storage : null;
}

/** The desktop host found no keyring at start: secrets are stored in files readable only by this user. */
export function hostStoresSecretsInFiles(): boolean {
  return hostSecretStorage() === 'files';
}
