// Cross-check that the binaries an engine reports are published as releases on the public code
// host: the engine runtime, the envelope library and the attested mutual-TLS library. A hash
// missing from a reachable release fails the verification; a release that cannot be reached
// only marks the component "manifest_fallback".
import type { ReleaseEntry } from './platformBinaries';
import {
  EngineTrustError,
  type BundleAttestation,
  type ComponentReleaseRecord,
} from './engineTrustRecords';
import { trimmed } from './trustBytes';
import { trustFetchImpl, trustRequest, type TrustFetch } from './trustHttp';

export const CODE_HOST_WEB = 'https://github.com';
export const CODE_HOST_API = 'https://api.github.com';
export const DEFAULT_ENGINE_RELEASES_URL = `${CODE_HOST_WEB}/Harnova-AI/quorvel-engine/releases`;
const KIV_REPOSITORY = `${CODE_HOST_WEB}/Harnova-AI/kiv`;
const BRANTEL_REPOSITORY = `${CODE_HOST_WEB}/Harnova-AI/brantel`;
const RELEASE_FETCH_TIMEOUT_MS = 4000;
const DIGEST_PATTERN = /\b[0-9a-fA-F]{64}\b/g;

export type ReleaseLookup =
  | { ok: true; tag: string; releaseUrl: string }
  | {
      ok: false;
      reason:
        | 'invalid_release_url'
        | 'release_fetch_failed'
        | 'release_tag_version_mismatch'
        | 'hash_not_on_release';
    };

interface ParsedReleaseUrl {
  owner: string;
  repo: string;
  tag: string | null;
}

/** owner/repo and the tag of a code-host release URL; a repository URL gives no tag. */
export function parseReleaseUrl(text: string): ParsedReleaseUrl | null {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  if (url.origin !== CODE_HOST_WEB) return null;
  const segments = url.pathname.split('/').filter((s) => s !== '');
  if (segments.length === 2) return { owner: segments[0]!, repo: segments[1]!, tag: null };
  const at = segments.indexOf('releases');
  if (at < 2 || segments.length <= at + 1) return null;
  const rest = segments.slice(at + 1);
  let tagSegments: string[] = [];
  if (rest[0] === 'tag') tagSegments = rest.slice(1);
  else if (rest[0] !== 'latest') tagSegments = rest;
  const tag =
    tagSegments.length > 0 ? tagSegments.map((s) => decodeURIComponent(s)).join('/') : null;
  return { owner: segments[0]!, repo: segments[1]!, tag };
}

export function candidateTags(
  releaseUrl: string,
  version: string,
): { owner: string; repo: string; tags: string[] } | null {
  const parsed = parseReleaseUrl(releaseUrl);
  if (!parsed) return null;
  if (parsed.tag) return { owner: parsed.owner, repo: parsed.repo, tags: [parsed.tag] };
  const v = version.trim();
  if (v === '') return null;
  const bare = v.replace(/^[vV]/, '');
  const tags = [`v${bare}`, bare].filter((t, i, all) => all.indexOf(t) === i);
  return { owner: parsed.owner, repo: parsed.repo, tags };
}

interface CodeHostRelease {
  tag_name?: string;
  html_url?: string;
  body?: string;
  assets?: { name?: string; digest?: string; browser_download_url?: string }[];
}

/** One code-host request; the deadline covers reading the answer too. */
function fetchWithAbort<T>(
  fetchImpl: TrustFetch,
  url: string,
  headers: Record<string, string>,
  read: (response: Response) => Promise<T>,
): Promise<T> {
  // The code host hands release files over through redirects; what they hold is checked by digest.
  return trustRequest(url, { headers }, read, {
    timeoutMs: RELEASE_FETCH_TIMEOUT_MS,
    redirect: 'follow',
    fetchImpl,
  });
}

async function fetchRelease(
  fetchImpl: TrustFetch,
  owner: string,
  repo: string,
  tag: string,
): Promise<CodeHostRelease> {
  const path = `/repos/${encodeURIComponent(owner)}/${encodeURIComponent(repo)}/releases/tags/${encodeURIComponent(tag)}`;
  return fetchWithAbort(
    fetchImpl,
    `${CODE_HOST_API}${path}`,
    { Accept: 'application/vnd.github+json', 'X-GitHub-Api-Version': '2022-11-28' },
    async (response) => {
      if (response.status === 404)
        throw new Error(`github_release_not_found: ${owner}/${repo}@${tag}`);
      if (!response.ok) throw new Error(`github_release_fetch_failed: HTTP ${response.status}`);
      return (await response.json()) as CodeHostRelease;
    },
  );
}

function digestsIn(text: string | undefined): string[] {
  return (text ?? '').match(DIGEST_PATTERN)?.map((d) => d.toLowerCase()) ?? [];
}

async function releaseDigests(
  fetchImpl: TrustFetch,
  release: CodeHostRelease,
): Promise<Set<string>> {
  const digests = new Set(digestsIn(release.body));
  for (const asset of release.assets ?? []) {
    const digest = trimmed(asset.digest);
    if (digest !== '') digests.add(digest.replace(/^sha256:/, '').toLowerCase());
    for (const d of digestsIn(asset.name)) digests.add(d);
    if (asset.name === 'SHA256SUMS' && asset.browser_download_url) {
      try {
        const sums = await fetchWithAbort(fetchImpl, asset.browser_download_url, {}, (r) =>
          r.text(),
        );
        for (const d of digestsIn(sums)) digests.add(d);
      } catch {
        // an unreachable checksum file only means fewer digests
      }
    }
  }
  return digests;
}

const normalisedVersion = (text: string) => text.trim().replace(/^[vV]/, '').toLowerCase();

export async function verifyComponentRelease(input: {
  releaseUrl: string;
  version: string;
  binarySha256: string;
  fetchImpl?: TrustFetch;
}): Promise<ReleaseLookup> {
  const fetchImpl = input.fetchImpl ?? trustFetchImpl();
  const candidates = candidateTags(input.releaseUrl, input.version);
  if (!candidates) return { ok: false, reason: 'invalid_release_url' };
  let found: { release: CodeHostRelease; tag: string } | null = null;
  for (const tag of candidates.tags) {
    try {
      found = {
        release: await fetchRelease(fetchImpl, candidates.owner, candidates.repo, tag),
        tag,
      };
      break;
    } catch {
      // try the next candidate
    }
  }
  if (!found) return { ok: false, reason: 'release_fetch_failed' };
  const tagName = trimmed(found.release.tag_name);
  if (input.version.trim() !== '') {
    const tag = normalisedVersion(tagName);
    const version = normalisedVersion(input.version);
    if (tag !== version && !tag.startsWith(`${version}+`))
      return { ok: false, reason: 'release_tag_version_mismatch' };
  }
  const digests = await releaseDigests(fetchImpl, found.release);
  if (!digests.has(input.binarySha256.trim().toLowerCase()))
    return { ok: false, reason: 'hash_not_on_release' };
  const releaseUrl =
    trimmed(found.release.html_url) ||
    `${CODE_HOST_WEB}/${candidates.owner}/${candidates.repo}/releases/tag/${encodeURIComponent(found.tag)}`;
  return { ok: true, tag: tagName, releaseUrl };
}

interface ComponentLookup {
  component: ComponentReleaseRecord['component'];
  releaseUrl: string;
  version: string;
  hash: string;
}

export async function verifyComponentReleases(
  attestation: BundleAttestation | undefined,
  entry: ReleaseEntry,
  fetchImpl?: TrustFetch,
): Promise<ComponentReleaseRecord[]> {
  const lookups: ComponentLookup[] = [
    {
      component: 'engine',
      releaseUrl: trimmed(entry.releaseUrl) || DEFAULT_ENGINE_RELEASES_URL,
      version: trimmed(attestation?.engine?.version),
      hash: trimmed(attestation?.engine?.binary_sha256),
    },
  ];
  const kivVersion = trimmed(attestation?.kiv?.version);
  const kivUrl =
    trimmed(entry.kivReleaseUrl) ||
    (kivVersion ? `${KIV_REPOSITORY}/releases/tag/v${kivVersion.replace(/^[vV]/, '')}` : '');
  const kivHash = trimmed(attestation?.kiv?.libkiv_ffi_sha256);
  if (kivUrl && kivHash) {
    lookups.push({
      component: 'kiv',
      releaseUrl: kivUrl,
      version: kivVersion || trimmed(entry.kivVersion),
      hash: kivHash,
    });
  }
  const brantelVersion = trimmed(attestation?.brantel?.version);
  const brantelUrl =
    trimmed(entry.brantelReleaseUrl) ||
    (brantelVersion
      ? `${BRANTEL_REPOSITORY}/releases/tag/v${brantelVersion.replace(/^[vV]/, '')}`
      : '');
  const brantelHash = trimmed(attestation?.brantel?.lib_brantel_sha256);
  if (brantelUrl && brantelHash) {
    lookups.push({
      component: 'brantel',
      releaseUrl: brantelUrl,
      version: brantelVersion,
      hash: brantelHash,
    });
  }
  const results = await Promise.all(
    lookups.map((l) =>
      verifyComponentRelease({
        releaseUrl: l.releaseUrl,
        version: l.version,
        binarySha256: l.hash,
        fetchImpl,
      }),
    ),
  );
  const records: ComponentReleaseRecord[] = [];
  lookups.forEach((lookup, i) => {
    const result = results[i]!;
    if (result.ok) {
      records.push({
        component: lookup.component,
        source: 'github',
        releaseUrl: result.releaseUrl,
      });
      return;
    }
    const short = `${lookup.hash.slice(0, 16)}…`;
    if (result.reason === 'hash_not_on_release') {
      if (lookup.component === 'engine') {
        throw new EngineTrustError(
          'engine_hash_not_on_release',
          `Engine runtime hash ${short} is not published on ${lookup.releaseUrl}`,
        );
      }
      if (lookup.component === 'kiv') {
        throw new EngineTrustError(
          'kiv_hash_not_on_release',
          `KIV libkiv_ffi hash ${short} is not published on ${lookup.releaseUrl}`,
        );
      }
      throw new EngineTrustError(
        'brantel_hash_not_on_release',
        `Attested mTLS library hash ${short} is not published on ${lookup.releaseUrl}`,
      );
    }
    if (lookup.component === 'engine' && result.reason === 'release_tag_version_mismatch') {
      throw new EngineTrustError('engine_version_mismatch', 'release_tag_version_mismatch');
    }
    records.push({
      component: lookup.component,
      source: 'manifest_fallback',
      releaseUrl: lookup.releaseUrl,
    });
  });
  return records;
}
