import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { en } from '../locales/en';
import { translate } from '../locales/i18n';
import { verifyComponentRelease, verifyComponentReleases } from './componentReleases';
import { ENGINE_TRUST_REASONS } from './engineTrustRecords';
import {
  assertAnyGoldenPin,
  DEFAULT_GOLDEN_DIGESTS_GITHUB_SIG_URL,
  DEFAULT_GOLDEN_DIGESTS_GITHUB_SIG_URL_ALT,
  DEFAULT_GOLDEN_DIGESTS_GITHUB_URL,
  GOLDEN_DIGESTS_EPOCH_FLOOR_STORAGE_KEY,
  invalidateGoldenDigestsLoadCache,
  loadGoldenDigests,
  readGoldenEpochFloor,
  resetGoldenEpochFloorMemory,
  type GoldenDigestsManifest,
  type LoadedGoldenManifest,
} from './goldenDigests';
import { engineTrustErrorKey } from './trustFailureText';
import { setTrustFetch, type TrustFetch } from './trustHttp';

const WWW = 'http://127.0.0.1:9/.well-known/quorvel/golden/manifest.json';
const WWW_SIG = 'http://127.0.0.1:9/.well-known/quorvel/golden/manifest.sig';
let keyPair: CryptoKeyPair;
let publicHex: string;

beforeEach(async () => {
  keyPair = (await crypto.subtle.generateKey({ name: 'Ed25519' }, true, [
    'sign',
    'verify',
  ])) as CryptoKeyPair;
  publicHex = Buffer.from(await crypto.subtle.exportKey('raw', keyPair.publicKey)).toString('hex');
  // A development build on a loopback gateway reads the web-site copy there, under its own key.
  window.__QUORVEL_HOST_SETTINGS__ = {
    apiBase: 'http://127.0.0.1:9',
    release: false,
    requireLocalQuote: false,
    developmentMockQuoteKey: 'k',
    platformBinariesKeyHex: publicHex,
  };
  invalidateGoldenDigestsLoadCache();
  resetGoldenEpochFloorMemory();
});

afterEach(() => setTrustFetch(null));

function manifest(epoch: number, launch = 'aa'.repeat(32)): GoldenDigestsManifest {
  return {
    schema: 'quorvel-golden-digests-manifest/v1',
    key_id: 'golden-digests-v1',
    epoch,
    not_after: '2099-01-01T00:00:00Z',
    roles: {
      engine: {
        backends: {
          'sev-snp-cvm': {
            active: [
              { golden_version: 'a', launch_digest: 'aa'.repeat(32) },
              { golden_version: 'b', launch_digest: launch },
            ],
          },
        },
      },
    },
  };
}

async function signed(doc: GoldenDigestsManifest): Promise<[string, string]> {
  const text = JSON.stringify(doc);
  const sig = await crypto.subtle.sign(
    'Ed25519',
    keyPair.privateKey,
    new TextEncoder().encode(text),
  );
  return [text, Buffer.from(sig).toString('hex')];
}

/** Answers by URL; a missing URL is a 404; a promise lets a test hold one source back. */
function serve(routes: Record<string, string | Promise<string>>): TrustFetch {
  return async (url) => {
    const body = routes[url];
    if (body === undefined) return new Response('', { status: 404 });
    return new Response(await body, { status: 200 });
  };
}

describe('golden digests loading', () => {
  it('settles on a signed web-site copy without waiting for a slow code host', async () => {
    const [text, sig] = await signed(manifest(136));
    setTrustFetch(
      serve({
        [WWW]: text,
        [WWW_SIG]: sig,
        [DEFAULT_GOLDEN_DIGESTS_GITHUB_URL]: new Promise(() => {}),
      }),
    );
    const loaded = await loadGoldenDigests();
    expect(loaded).toMatchObject({ trustSource: 'quorvel_fallback', signatureVerified: true });
    expect(loaded.manifest.epoch).toBe(136);
  });

  it.each([
    [135, 136, 136, 'quorvel_fallback'],
    [136, 136, 136, 'github'],
  ])('code host at %i and web site at %i: epoch %i from %s', async (gh, www, epoch, source) => {
    const [ghText, ghSig] = await signed(manifest(gh));
    const [wwwText, wwwSig] = await signed(manifest(www));
    // The web site answers once the code host has given its signature, so both are in hand.
    let releaseWww: (text: string) => void = () => undefined;
    const wwwHeld = new Promise<string>((resolve) => (releaseWww = resolve));
    const routes = serve({
      [DEFAULT_GOLDEN_DIGESTS_GITHUB_URL]: ghText,
      // The first signature name is missing; the release's "manifest.sig" is used instead.
      [DEFAULT_GOLDEN_DIGESTS_GITHUB_SIG_URL_ALT]: ghSig,
      [WWW]: wwwHeld,
      [WWW_SIG]: wwwSig,
    });
    setTrustFetch(async (url, init) => {
      const answer = await routes(url, init);
      if (url === DEFAULT_GOLDEN_DIGESTS_GITHUB_SIG_URL_ALT)
        setTimeout(() => releaseWww(wwwText), 0);
      return answer;
    });
    expect(DEFAULT_GOLDEN_DIGESTS_GITHUB_SIG_URL).not.toBe(
      DEFAULT_GOLDEN_DIGESTS_GITHUB_SIG_URL_ALT,
    );
    const loaded = await loadGoldenDigests();
    expect([loaded.manifest.epoch, loaded.trustSource]).toEqual([epoch, source]);
  });

  it('a bad signature wins over an unsigned copy; nothing at all is unavailable', async () => {
    const [text] = await signed(manifest(136));
    setTrustFetch(serve({ [WWW]: text, [WWW_SIG]: 'ab'.repeat(64) }));
    await expect(loadGoldenDigests()).rejects.toThrow('golden_digests_www_bad_signature');
    invalidateGoldenDigestsLoadCache();
    setTrustFetch(serve({}));
    await expect(loadGoldenDigests()).rejects.toMatchObject({
      name: 'GoldenDigestsUnavailableError',
    });
  });
});

describe('golden pins', () => {
  const load =
    (doc: GoldenDigestsManifest, signatureVerified = true) =>
    () =>
      Promise.resolve<LoadedGoldenManifest>({
        manifest: doc,
        signatureVerified,
        trustSource: 'github',
      });
  const measurement = { kind: 'launch_digest', launch_digest: 'bb'.repeat(32) };

  it('the floor only rises and refuses a list below it', async () => {
    await assertAnyGoldenPin({
      role: 'engine',
      goldenVersions: ['b'],
      measurement,
      requireSignature: true,
      load: load(manifest(136, 'bb'.repeat(32))),
    });
    expect(readGoldenEpochFloor()).toBe(136);
    await assertAnyGoldenPin({
      role: 'engine',
      goldenVersions: ['a'],
      load: load(manifest(135)),
    }).catch(() => undefined);
    expect(window.localStorage.getItem(GOLDEN_DIGESTS_EPOCH_FLOOR_STORAGE_KEY)).toBe('136');
    window.localStorage.setItem(GOLDEN_DIGESTS_EPOCH_FLOOR_STORAGE_KEY, '140');
    resetGoldenEpochFloorMemory();
    await expect(
      assertAnyGoldenPin({ role: 'engine', goldenVersions: ['a'], load: load(manifest(135)) }),
    ).rejects.toThrow('golden_digests_epoch_rollback_135_below_140_epoch_135_source_github');
  });

  it.each([
    [
      'versions ["x","b"] where x is not listed: fails at once',
      ['x', 'b'],
      'golden_version_x_not_on_allowlist_for_engine/sev-snp-cvm_',
    ],
    ['a measurement no listed version has', ['a'], 'challenge_measurement_mismatch_golden_a_'],
  ])('%s', async (_name, goldenVersions, message) => {
    await expect(
      assertAnyGoldenPin({
        role: 'engine',
        goldenVersions,
        measurement,
        requireMeasurement: true,
        load: load(manifest(136, 'bb'.repeat(32))),
      }),
    ).rejects.toThrow(message);
  });

  it('an unsigned list does not pass when a signature is required', async () => {
    await expect(
      assertAnyGoldenPin({
        role: 'engine',
        goldenVersions: ['a'],
        requireSignature: true,
        load: load(manifest(136), false),
      }),
    ).rejects.toThrow('golden_digests_signature_unverified_github');
  });
});

describe('component release provenance', () => {
  const hash = 'ab'.repeat(32);
  const api = 'https://api.github.com/repos/maker/engine/releases/tags/';
  const releaseFetch =
    (tag: string, release: object, sums?: string): TrustFetch =>
    (url) => {
      if (url === `${api}${encodeURIComponent(tag)}`)
        return Promise.resolve(new Response(JSON.stringify(release)));
      if (sums !== undefined && url === 'https://github.com/sums')
        return Promise.resolve(new Response(sums));
      return Promise.resolve(new Response('', { status: 404 }));
    };

  it.each([
    [
      'a tag with a build suffix',
      'v1.2.3+cpu',
      { tag_name: 'v1.2.3+cpu', body: `engine ${hash}` },
      undefined,
      true,
    ],
    [
      'a hash only in SHA256SUMS',
      'v1.2.3',
      {
        tag_name: 'v1.2.3',
        assets: [{ name: 'SHA256SUMS', browser_download_url: 'https://github.com/sums' }],
      },
      `${hash}  engine\n`,
      true,
    ],
    [
      'a hash not on the release',
      'v1.2.3',
      { tag_name: 'v1.2.3', body: 'nothing' },
      undefined,
      'hash_not_on_release',
    ],
    [
      'a tag of another version',
      'v1.2.3',
      { tag_name: 'v1.2.4', body: hash },
      undefined,
      'release_tag_version_mismatch',
    ],
  ])('%s', async (_name, tag, release, sums, expected) => {
    const url =
      tag === 'v1.2.3+cpu'
        ? `https://github.com/maker/engine/releases/tag/${tag}`
        : 'https://github.com/maker/engine/releases/latest';
    const result = await verifyComponentRelease({
      releaseUrl: url,
      version: '1.2.3',
      binarySha256: hash,
      fetchImpl: releaseFetch(tag, release, sums),
    });
    expect(result.ok ? true : result.reason).toBe(expected);
  });

  it('an unreachable code host only marks the engine manifest_fallback', async () => {
    const records = await verifyComponentReleases(
      { engine: { version: '1.2.3', binary_sha256: hash } },
      { releaseUrl: 'https://github.com/maker/engine/releases' },
      () => Promise.reject(new TypeError('offline')),
    );
    expect(records).toEqual([
      {
        component: 'engine',
        source: 'manifest_fallback',
        releaseUrl: 'https://github.com/maker/engine/releases',
      },
    ]);
  });

  it('a hash missing from a reachable release fails the engine', async () => {
    await expect(
      verifyComponentReleases(
        { engine: { version: '1.2.3', binary_sha256: hash } },
        { releaseUrl: 'https://github.com/maker/engine/releases/tag/v1.2.3' },
        releaseFetch('v1.2.3', { tag_name: 'v1.2.3', body: '' }),
      ),
    ).rejects.toMatchObject({
      reason: 'engine_hash_not_on_release',
      message: `Engine runtime hash ${hash.slice(0, 16)}… is not published on https://github.com/maker/engine/releases/tag/v1.2.3`,
    });
  });
});

describe('failure texts', () => {
  it.each(ENGINE_TRUST_REASONS.filter((r) => r !== 'verify_failed'))(
    '%s has its own text in both languages',
    (reason) => {
      const key = engineTrustErrorKey(reason);
      expect(key).not.toBe('confidential.trustError.generic');
      expect(en).toHaveProperty([key]);
      expect(translate('zh-CN', key)).not.toBe(key);
    },
  );
});
