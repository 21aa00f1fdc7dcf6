// The client release manifest: where it is, fetching and checking it, and the download link of
// a release for the running platform.
import { resolveApiBase } from '@/gateway/apiBase';
import { PRODUCT_WEB_ADDRESS } from '@/search/urlFetch';
import { isDesktopShell, isNativeMobile, nativePlatformName } from '@/shell/platform';

export const RELEASE_MANIFEST_SCHEMA = 'quorvel-client-releases/v1';

export type LocalizedTexts = { en?: string; 'zh-CN'?: string };

export interface ClientRelease {
  version: string;
  versionCode?: number;
  minSupportedVersion?: string;
  breaking?: boolean;
  breakingNotice?: LocalizedTexts;
  releaseNotes?: LocalizedTexts;
  affectedSettings?: string[];
  platforms?: Record<string, { url?: string; storeUrl?: string } | undefined>;
}

export interface ClientReleaseManifest {
  schema: string;
  channels: Record<string, ClientRelease>;
}

export type ManifestFailure =
  | 'invalid_manifest_url'
  | 'manifest_fetch_failed'
  | 'manifest_invalid_json'
  | 'manifest_schema_mismatch'
  | 'manifest_channel_missing';

export type ManifestResult =
  | { ok: true; manifest: ClientReleaseManifest; release: ClientRelease }
  | { ok: false; reason: ManifestFailure };

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

function buildEnv(name: string): string | undefined {
  const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};
  const value = env[`VITE_QUORVEL_${name}`];
  return typeof value === 'string' && value.trim() ? value.trim() : undefined;
}

/** The manifest address: explicit, else the gateway's, else the build's, else the web site's. */
export function manifestAddress(explicit?: string): string {
  if (explicit !== undefined && explicit.trim()) return explicit.trim();
  if (isDesktopShell() || isNativeMobile()) {
    const base = resolveApiBase().replace(/\/+$/, '');
    if (base) return `${base}/api/client/update-manifest`;
  }
  return buildEnv('UPDATE_MANIFEST_URL') ?? `${PRODUCT_WEB_ADDRESS}/downloads/manifest.json`;
}

export async function fetchUpdateManifest(
  explicit?: string,
  channel = 'stable',
  fetchImpl: FetchLike = (input, init) => fetch(input, init),
): Promise<ManifestResult> {
  const address = manifestAddress(explicit);
  try {
    if (new URL(address).protocol !== 'https:')
      return { ok: false, reason: 'invalid_manifest_url' };
  } catch {
    return { ok: false, reason: 'invalid_manifest_url' };
  }
  let response: Response;
  try {
    response = await fetchImpl(address, {
      headers: { Accept: 'application/json' },
      cache: 'no-store',
    });
  } catch {
    return { ok: false, reason: 'manifest_fetch_failed' };
  }
  if (response.status < 200 || response.status > 299)
    return { ok: false, reason: 'manifest_fetch_failed' };
  let body: unknown;
  try {
    body = JSON.parse(await response.text());
  } catch {
    return { ok: false, reason: 'manifest_invalid_json' };
  }
  const isObject = (v: unknown): v is Record<string, unknown> =>
    typeof v === 'object' && v !== null && !Array.isArray(v);
  if (!isObject(body) || body.schema !== RELEASE_MANIFEST_SCHEMA || !isObject(body.channels))
    return { ok: false, reason: 'manifest_schema_mismatch' };
  const release = body.channels[channel];
  if (!isObject(release) || typeof release.version !== 'string' || !release.version.trim())
    return { ok: false, reason: 'manifest_channel_missing' };
  return {
    ok: true,
    manifest: body as unknown as ClientReleaseManifest,
    release: release as unknown as ClientRelease,
  };
}

const DESKTOP_KEYS: Record<string, string> = {
  windows: 'desktop-windows-x86_64',
  linux: 'desktop-linux-x86_64',
  darwin: 'desktop-darwin-aarch64',
  macos: 'desktop-darwin-aarch64',
};

/** The platform key of this desktop build: the build's target platform, else the user agent. */
export function desktopPlatformKey(
  targetPlatform: string | undefined = buildEnv('TARGET_PLATFORM'),
  userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent,
): string | null {
  if (targetPlatform) return DESKTOP_KEYS[targetPlatform.trim().toLowerCase()] ?? null;
  const agent = userAgent.toLowerCase();
  if (agent.includes('windows')) return DESKTOP_KEYS.windows ?? null;
  if (agent.includes('linux') && !agent.includes('android')) return DESKTOP_KEYS.linux ?? null;
  if (agent.includes('mac')) return DESKTOP_KEYS.darwin ?? null;
  return null;
}

/** The download or store link of a release for the running platform. */
export function releaseStoreUrl(release: ClientRelease): string | undefined {
  const platforms = release.platforms;
  if (!platforms || typeof platforms !== 'object') return undefined;
  const pick = (key: string | null, allowUrl: boolean) => {
    if (!key) return undefined;
    const entry = platforms[key];
    if (!entry || typeof entry !== 'object') return undefined;
    if (allowUrl && typeof entry.url === 'string' && entry.url) return entry.url;
    return typeof entry.storeUrl === 'string' && entry.storeUrl ? entry.storeUrl : undefined;
  };
  if (isNativeMobile()) {
    const name = nativePlatformName();
    if (name === 'ios') return pick('ios', false);
    if (name === 'android') return pick('android', false);
    return undefined;
  }
  if (isDesktopShell()) return pick(desktopPlatformKey(), true);
  return undefined;
}
