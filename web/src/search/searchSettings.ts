// The user's web search settings: two profiles ("local" while local inference is chosen,
// "remote" otherwise) in local storage under one versioned key, the migration of every
// stored profile, the profile in force for a platform, and the depth of one send. The three
// credential fields never stay in local storage: they live in the protected store
// (searchCredentials.ts) and are merged back when a profile is read.
import {
  credentialsOf,
  hasProtectedCredentialStore,
  hydrateSearchCredentials,
  rememberCredentials,
  SEARCH_CREDENTIAL_FIELDS,
} from './searchCredentials';

export type SearchMode = 'off' | 'client' | 'server';
export type SearchDepth = 'expert' | 'research';
export type SearchProfileName = 'local' | 'remote';
export type RawPromptConsent = 'ask' | 'allow_redacted' | 'deny';

export interface SearchSettings {
  version: 1;
  mode: SearchMode;
  searchExperienceDefault: SearchDepth;
  decideToSearchEnabled: boolean;
  decideUseTinyModel: boolean;
  decideHeuristicBias: number;
  rewriteStrategy: 'heuristic_multi' | 'none' | 'chat_api';
  parallelQueryCount: number;
  injectMode: 'snippets_markdown' | 'full_text';
  maxSnippetChars: number;
  maxInjectChars: number;
  cacheTtlMinutes: number;
  rateLimitPerMinute: number;
  rewriteLlmBaseUrl: string;
  rewriteModel: string;
  serverSearchUrl: string;
  serverSearchAuthHeader: string;
  clientSearchUrl: string;
  clientSearchHttpMethod: 'GET' | 'POST';
  clientSearchAux: string;
  clientSearchBodyTemplate: string;
  clientSearchHeadersJson: string;
  clientSearchApiKey: string;
  serverOrchestratorUrl: string;
  serverOrchestratorAuthHeader: string;
  observabilityLangSmithEndpoint: string;
  observabilityLangSmithApiKey: string;
  observabilityLangFuseEndpoint: string;
  observabilityLangFusePublicKey: string;
  observabilityLangFuseSecretKey: string;
  searchRawPromptConsent: RawPromptConsent;
  searchRawPromptConsentEndpointKey: string;
  previewSearchQueriesBeforeRun: boolean;
}

export interface SearchSettingsFile {
  version: 2;
  local: SearchSettings;
  remote: SearchSettings;
}

export const SEARCH_SETTINGS_KEY = 'quorvel.search.settings.v2';
export const LEGACY_SEARCH_SETTINGS_KEY = 'quorvel.search.settings.v1';

export const PARALLEL_QUERIES: Readonly<Record<SearchDepth, number>> = { expert: 3, research: 6 };

export const DEFAULT_SEARCH_SETTINGS: Readonly<SearchSettings> = Object.freeze({
  version: 1,
  mode: 'off',
  searchExperienceDefault: 'expert',
  decideToSearchEnabled: true,
  decideUseTinyModel: false,
  decideHeuristicBias: 0.45,
  rewriteStrategy: 'heuristic_multi',
  parallelQueryCount: 3,
  injectMode: 'snippets_markdown',
  maxSnippetChars: 360,
  maxInjectChars: 6000,
  cacheTtlMinutes: 2,
  rateLimitPerMinute: 20,
  rewriteLlmBaseUrl: '',
  rewriteModel: 'llama3.2:1b',
  serverSearchUrl: '',
  serverSearchAuthHeader: '',
  clientSearchUrl: '',
  clientSearchHttpMethod: 'POST',
  clientSearchAux: '',
  clientSearchBodyTemplate: '{"q":"{{query}}","num_results":5}',
  clientSearchHeadersJson: '{}',
  clientSearchApiKey: '',
  serverOrchestratorUrl: '',
  serverOrchestratorAuthHeader: '',
  observabilityLangSmithEndpoint: '',
  observabilityLangSmithApiKey: '',
  observabilityLangFuseEndpoint: '',
  observabilityLangFusePublicKey: '',
  observabilityLangFuseSecretKey: '',
  searchRawPromptConsent: 'ask',
  searchRawPromptConsentEndpointKey: '',
  previewSearchQueriesBeforeRun: false,
});

export function defaultSearchSettings(profile: SearchProfileName): SearchSettings {
  return { ...DEFAULT_SEARCH_SETTINGS, mode: profile === 'remote' ? 'server' : 'off' };
}

const RETIRED_KEYS = [
  'huggingfaceModel',
  'huggingfaceApiKey',
  'rewriteOllamaBaseUrl',
  'enabled',
  'experienceMode',
  'cacheTtlMs',
  'piiRedactionEnabled',
];

/** Fields that take their default on every load and save. */
function applyResetFields(settings: SearchSettings): SearchSettings {
  return {
    ...settings,
    rewriteStrategy: 'heuristic_multi',
    rewriteLlmBaseUrl: '',
    rewriteModel: 'llama3.2:1b',
    decideUseTinyModel: false,
    observabilityLangSmithEndpoint: '',
    observabilityLangSmithApiKey: '',
    observabilityLangFuseEndpoint: '',
    observabilityLangFusePublicKey: '',
    observabilityLangFuseSecretKey: '',
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function normalizeDepth(value: unknown): SearchDepth {
  return value === 'research' ? 'research' : 'expert';
}

/** One stored profile read into a complete `SearchSettings`. */
export function migrateSearchProfile(
  stored: Record<string, unknown>,
  profile: SearchProfileName,
): SearchSettings {
  const overlay: Record<string, unknown> = { ...stored };
  for (const key of RETIRED_KEYS) delete overlay[key];
  const base = defaultSearchSettings(profile);
  const out = { ...base, ...overlay, version: 1 } as SearchSettings & Record<string, unknown>;
  for (const key of Object.keys(out)) {
    if (!(key in base)) delete out[key];
  }
  for (const key of Object.keys(base) as (keyof SearchSettings)[]) {
    const expected = typeof base[key];
    if (typeof out[key] !== expected) (out as Record<string, unknown>)[key] = base[key];
  }

  out.searchExperienceDefault = normalizeDepth(
    typeof stored.searchExperienceDefault === 'string'
      ? stored.searchExperienceDefault
      : stored.experienceMode,
  );
  const consent = stored.searchRawPromptConsent;
  out.searchRawPromptConsent = consent === 'allow_redacted' || consent === 'deny' ? consent : 'ask';
  out.searchRawPromptConsentEndpointKey =
    typeof stored.searchRawPromptConsentEndpointKey === 'string'
      ? stored.searchRawPromptConsentEndpointKey
      : '';
  if (finite(stored.decideHeuristicBias))
    out.decideHeuristicBias = Math.min(1, Math.max(0, stored.decideHeuristicBias));
  if (finite(stored.cacheTtlMinutes) && stored.cacheTtlMinutes > 0) {
    out.cacheTtlMinutes = stored.cacheTtlMinutes;
  } else if (finite(stored.cacheTtlMs) && stored.cacheTtlMs > 0) {
    out.cacheTtlMinutes = Math.max(0.25, Math.round((stored.cacheTtlMs / 60000) * 1000) / 1000);
  } else {
    out.cacheTtlMinutes = base.cacheTtlMinutes;
  }
  const mode = stored.mode;
  out.mode = mode === 'off' || mode === 'client' || mode === 'server' ? mode : base.mode;
  if (stored.enabled === false) out.mode = 'off';
  if (out.mode === 'off' && out.searchExperienceDefault === 'research')
    out.searchExperienceDefault = 'expert';
  out.clientSearchHttpMethod = out.clientSearchHttpMethod === 'GET' ? 'GET' : 'POST';
  if (out.injectMode !== 'full_text') out.injectMode = 'snippets_markdown';
  return applyResetFields(out);
}

// ---- storage --------------------------------------------------------------------------

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

type Listener = () => void;
const listeners = new Set<Listener>();
const cache = new Map<SearchProfileName, SearchSettings>();

function parse(text: string | null): unknown {
  if (text == null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** Which profiles have ever been stored (v2 file, or the legacy single record). */
function storedProfiles(): { local: boolean; remote: boolean } {
  const store = storage();
  if (!store) return { local: false, remote: false };
  const v2 = parse(store.getItem(SEARCH_SETTINGS_KEY));
  if (isRecord(v2) && v2.version === 2)
    return { local: isRecord(v2.local), remote: isRecord(v2.remote) };
  const v1 = parse(store.getItem(LEGACY_SEARCH_SETTINGS_KEY));
  const legacy = isRecord(v1) && v1.version === 1;
  return { local: legacy, remote: legacy };
}

function withCredentials(profile: SearchProfileName, settings: SearchSettings): SearchSettings {
  return { ...settings, ...credentialsOf(profile, settings) };
}

export function read_search_settings_file(): SearchSettingsFile {
  const defaults: SearchSettingsFile = {
    version: 2,
    local: withCredentials('local', defaultSearchSettings('local')),
    remote: withCredentials('remote', defaultSearchSettings('remote')),
  };
  const store = storage();
  if (!store) return defaults;
  try {
    const v2 = parse(store.getItem(SEARCH_SETTINGS_KEY));
    if (isRecord(v2) && v2.version === 2) {
      const file: SearchSettingsFile = {
        version: 2,
        local: isRecord(v2.local)
          ? migrateSearchProfile(v2.local, 'local')
          : defaultSearchSettings('local'),
        remote: isRecord(v2.remote)
          ? migrateSearchProfile(v2.remote, 'remote')
          : defaultSearchSettings('remote'),
      };
      adoptPlainCredentials(file);
      return {
        version: 2,
        local: withCredentials('local', file.local),
        remote: withCredentials('remote', file.remote),
      };
    }
    const v1 = parse(store.getItem(LEGACY_SEARCH_SETTINGS_KEY));
    if (isRecord(v1) && v1.version === 1) {
      const local = migrateSearchProfile(v1, 'local');
      const remote = migrateSearchProfile(v1, 'remote');
      if (local.mode === 'server') local.mode = 'client';
      if (remote.mode === 'off') remote.mode = 'server';
      const file: SearchSettingsFile = { version: 2, local, remote };
      write_search_settings_file(file);
      return read_search_settings_file();
    }
  } catch {
    return defaults;
  }
  return defaults;
}

/** Credentials found in plain form in an older file are taken over by the protected store. */
function adoptPlainCredentials(file: SearchSettingsFile): void {
  if (!hasProtectedCredentialStore()) return;
  const plain = (['local', 'remote'] as const).filter((name) =>
    SEARCH_CREDENTIAL_FIELDS.some((field) => file[name][field] !== ''),
  );
  if (plain.length === 0) return;
  write_search_settings_file(file);
}

export function write_search_settings_file(file: SearchSettingsFile): void {
  const store = storage();
  const stripped: Record<SearchProfileName, SearchSettings> = {
    local: applyResetFields({ ...file.local, version: 1 }),
    remote: applyResetFields({ ...file.remote, version: 1 }),
  };
  for (const name of ['local', 'remote'] as const) {
    rememberCredentials(name, stripped[name]);
    if (hasProtectedCredentialStore()) {
      for (const field of SEARCH_CREDENTIAL_FIELDS) stripped[name][field] = '';
    }
  }
  try {
    store?.setItem(SEARCH_SETTINGS_KEY, JSON.stringify({ version: 2, ...stripped }));
  } catch {
    // a failed write is ignored: the settings in memory still apply to this session
  }
  cache.clear();
  for (const listener of [...listeners]) listener();
}

export function subscribe_search_settings(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Lets subscribers re-read after the protected store answered. */
export function notifySearchSettingsChanged(): void {
  cache.clear();
  for (const listener of [...listeners]) listener();
}

export function get_search_settings(profile: SearchProfileName): SearchSettings {
  const cached = cache.get(profile);
  if (cached) return cached;
  const settings = read_search_settings_file()[profile];
  cache.set(profile, settings);
  return settings;
}

// ---- platform rules -------------------------------------------------------------------

export interface SearchPlatform {
  isDesktop: boolean;
  isNativeMobile: boolean;
  expertSearchAllowed?: boolean;
  localInference: boolean;
}

export function profileFor(platform: Pick<SearchPlatform, 'localInference'>): SearchProfileName {
  return platform.localInference ? 'local' : 'remote';
}

function isHostedWebPlatform(platform: SearchPlatform): boolean {
  return !platform.isDesktop && !platform.isNativeMobile;
}

function applyPlatformRule(
  settings: SearchSettings,
  platform: SearchPlatform,
  everStored: boolean,
): SearchSettings {
  const out = { ...settings };
  const profile = profileFor(platform);
  if (isHostedWebPlatform(platform)) {
    out.mode = 'server';
    if (!everStored) out.searchExperienceDefault = 'expert';
  } else if (!everStored) {
    out.searchExperienceDefault = 'expert';
    if (profile === 'remote') out.mode = 'server';
  }
  out.searchExperienceDefault = normalizeDepth(out.searchExperienceDefault);
  return out;
}

export function effective_search_settings(platform: SearchPlatform): SearchSettings {
  const profile = profileFor(platform);
  return applyPlatformRule(get_search_settings(profile), platform, storedProfiles()[profile]);
}

export function save_search_settings(
  patch: Partial<SearchSettings>,
  platform: SearchPlatform,
): SearchSettings {
  const profile = profileFor(platform);
  const file = read_search_settings_file();
  const merged = applyResetFields({ ...file[profile], ...patch, version: 1 });
  write_search_settings_file({ ...file, [profile]: merged });
  const ruled = applyPlatformRule(merged, platform, true);
  if (
    ruled.mode !== merged.mode ||
    ruled.searchExperienceDefault !== merged.searchExperienceDefault
  ) {
    const again = read_search_settings_file();
    const second = {
      ...again[profile],
      mode: ruled.mode,
      searchExperienceDefault: ruled.searchExperienceDefault,
    };
    write_search_settings_file({ ...again, [profile]: second });
  }
  return get_search_settings(profile);
}

export function reset_search_settings(platform: SearchPlatform): SearchSettings {
  const profile = profileFor(platform);
  const file = read_search_settings_file();
  write_search_settings_file({ ...file, [profile]: defaultSearchSettings(profile) });
  return effective_search_settings(platform);
}

export interface DepthInput {
  threadPinned?: string | null;
  defaultForNewThreads: string;
  researchSearchAllowed: boolean;
}

export function resolve_search_depth(input: DepthInput): SearchDepth {
  const pin = input.threadPinned;
  if (pin === 'research') return input.researchSearchAllowed ? 'research' : 'expert';
  if (pin === 'expert' || pin === 'fast' || pin === 'auto') return 'expert';
  return input.defaultForNewThreads === 'research' && input.researchSearchAllowed
    ? 'research'
    : 'expert';
}

/** Desktop start: reads the credentials from the host's store, then lets readers re-read. */
export async function loadSearchCredentials(): Promise<void> {
  await hydrateSearchCredentials();
  notifySearchSettingsChanged();
}
