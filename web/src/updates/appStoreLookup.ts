// The App Store's public lookup of this application's listing, used by the iOS build.
import type { FetchLike } from './updateManifest';

export const MOBILE_APP_IDENTIFIER = 'app.quorvel.mobile';
export const APP_STORE_LOOKUP_URL = 'https://itunes.apple.com/lookup';

export type AppStoreFailure =
  | 'invalid_lookup_url'
  | 'lookup_fetch_failed'
  | 'lookup_invalid_json'
  | 'lookup_no_listing'
  | 'lookup_version_invalid';

export interface AppStoreListing {
  version: string;
  storeUrl?: string;
  trackId?: number;
}

export async function lookupAppStoreListing(
  fetchImpl: FetchLike = (input, init) => fetch(input, init),
  lookupUrl: string = APP_STORE_LOOKUP_URL,
): Promise<{ ok: true; listing: AppStoreListing } | { ok: false; reason: AppStoreFailure }> {
  let url: URL;
  try {
    url = new URL(lookupUrl);
  } catch {
    return { ok: false, reason: 'invalid_lookup_url' };
  }
  if (url.protocol !== 'https:') return { ok: false, reason: 'invalid_lookup_url' };
  url.searchParams.set('bundleId', MOBILE_APP_IDENTIFIER);
  url.searchParams.set('limit', '1');
  let response: Response;
  try {
    response = await fetchImpl(url.toString(), {
      headers: { Accept: 'application/json' },
      cache: 'no-store',
    });
  } catch {
    return { ok: false, reason: 'lookup_fetch_failed' };
  }
  if (response.status < 200 || response.status > 299)
    return { ok: false, reason: 'lookup_fetch_failed' };
  let body: unknown;
  try {
    body = JSON.parse(await response.text());
  } catch {
    return { ok: false, reason: 'lookup_invalid_json' };
  }
  if (typeof body !== 'object' || body === null || Array.isArray(body))
    return { ok: false, reason: 'lookup_invalid_json' };
  const b = body as { resultCount?: unknown; results?: unknown };
  const first = Array.isArray(b.results) ? (b.results[0] as unknown) : undefined;
  if (
    (typeof b.resultCount === 'number' && b.resultCount < 1) ||
    typeof first !== 'object' ||
    first === null
  )
    return { ok: false, reason: 'lookup_no_listing' };
  const entry = first as { version?: unknown; trackViewUrl?: unknown; trackId?: unknown };
  const version = typeof entry.version === 'string' ? entry.version.trim() : '';
  if (!version || !/^[vV]?\d+\.\d+\.\d+/.test(version))
    return { ok: false, reason: 'lookup_version_invalid' };
  const listing: AppStoreListing = { version };
  if (typeof entry.trackViewUrl === 'string' && entry.trackViewUrl.trim())
    listing.storeUrl = entry.trackViewUrl.trim();
  if (typeof entry.trackId === 'number' && entry.trackId > 0) listing.trackId = entry.trackId;
  return { ok: true, listing };
}
