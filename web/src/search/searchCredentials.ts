// The three search credentials (the client API key, the server search credential and the
// orchestrator credential) per settings profile. On the desktop they live in the host's
// per-user secret store (commands "search_credentials_get" / "search_credentials_set");
// the page keeps a copy in memory only. Elsewhere there is no protected store and they stay
// in the settings file. Nothing here ever logs a value.
import { invoke } from '@/shell/hostBridge';
import { isDesktopShell } from '@/shell/platform';

export const SEARCH_CREDENTIAL_FIELDS = [
  'clientSearchApiKey',
  'serverSearchAuthHeader',
  'serverOrchestratorAuthHeader',
] as const;

export type SearchCredentialField = (typeof SEARCH_CREDENTIAL_FIELDS)[number];
export type SearchCredentials = Record<SearchCredentialField, string>;
type Profile = 'local' | 'remote';

const EMPTY: SearchCredentials = {
  clientSearchApiKey: '',
  serverSearchAuthHeader: '',
  serverOrchestratorAuthHeader: '',
};

const memory = new Map<Profile, SearchCredentials>();

export function hasProtectedCredentialStore(): boolean {
  return isDesktopShell();
}

function pick(source: Partial<Record<SearchCredentialField, unknown>>): SearchCredentials {
  const out = { ...EMPTY };
  for (const field of SEARCH_CREDENTIAL_FIELDS) {
    const value = source[field];
    if (typeof value === 'string') out[field] = value;
  }
  return out;
}

function same(a: SearchCredentials, b: SearchCredentials): boolean {
  return SEARCH_CREDENTIAL_FIELDS.every((field) => a[field] === b[field]);
}

/**
 * The credentials of a profile read from the settings file: values the file still holds in
 * plain form win (they are taken over on the next write); else the protected store's.
 */
export function credentialsOf(
  profile: Profile,
  fromFile: Partial<Record<SearchCredentialField, unknown>>,
): SearchCredentials {
  const plain = pick(fromFile);
  if (!hasProtectedCredentialStore()) return plain;
  const stored = memory.get(profile) ?? EMPTY;
  const out = { ...stored };
  for (const field of SEARCH_CREDENTIAL_FIELDS) if (plain[field] !== '') out[field] = plain[field];
  return out;
}

/** Called with every profile written: keeps the memory copy and the protected store in step. */
export function rememberCredentials(
  profile: Profile,
  settings: Partial<Record<SearchCredentialField, unknown>>,
): void {
  if (!hasProtectedCredentialStore()) return;
  const next = pick(settings);
  const previous = memory.get(profile) ?? EMPTY;
  if (same(previous, next)) return;
  memory.set(profile, next);
  const empty = same(next, EMPTY);
  invoke('search_credentials_set', {
    profile,
    value: empty ? '' : JSON.stringify(next),
  }).catch(() => {
    // the value stays in memory for this session; the next write tries again
  });
}

/** Reads both profiles from the host's store into memory (desktop start). */
export async function hydrateSearchCredentials(): Promise<void> {
  if (!hasProtectedCredentialStore()) return;
  for (const profile of ['local', 'remote'] as const) {
    try {
      const text = await invoke<string | null>('search_credentials_get', { profile });
      const parsed = text ? (JSON.parse(text) as unknown) : null;
      if (parsed && typeof parsed === 'object' && !memory.has(profile))
        memory.set(profile, pick(parsed as Record<string, unknown>));
    } catch {
      // an unreadable record counts as none
    }
  }
}

export function forgetSearchCredentialsForTests(): void {
  memory.clear();
}
