import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  fetchEngineTrustBundle,
  invalidateCachedEngineTrustBundle,
  resetEngineTrustBundleCache,
} from './engineTrustBundle';
import { EngineTrustError } from './engineTrustRecords';
import { setTrustFetch } from './trustHttp';
import { testBundle } from './trustTestSupport';

type Answer = { status: number; body?: string };
let answers: Answer[];
let requests: string[];

beforeEach(() => {
  answers = [];
  requests = [];
  resetEngineTrustBundleCache();
  setTrustFetch((url) => {
    requests.push(url);
    const next = answers.shift() ?? { status: 200, body: JSON.stringify(testBundle()) };
    return Promise.resolve(new Response(next.body ?? null, { status: next.status }));
  });
});

afterEach(() => setTrustFetch(null));

const noEpoch = { status: 404, body: JSON.stringify({ error: 'no_epoch' }) };
const noWait = () => Promise.resolve();

describe('trust bundle fetch', () => {
  it('shares one request between concurrent callers and keeps the answer for 15 seconds', async () => {
    let now = 1_000_000;
    const clock = { now: () => now };
    const [a, b] = await Promise.all([
      fetchEngineTrustBundle('http://gw', 'engine-1', clock),
      fetchEngineTrustBundle('http://gw', 'engine-1', clock),
    ]);
    expect(a).toBe(b);
    now += 5000;
    await fetchEngineTrustBundle('http://gw', 'engine-1', clock);
    expect(requests).toHaveLength(1);
    now += 10_001;
    await fetchEngineTrustBundle('http://gw', 'engine-1', clock);
    expect(requests).toHaveLength(2);
    invalidateCachedEngineTrustBundle('http://gw/v1/', 'engine-1');
    await fetchEngineTrustBundle('http://gw', 'engine-1', clock);
    expect(requests).toHaveLength(3);
  });

  it.each([
    ['http://gw', 'http://gw/v1/kiv/engines/engine-1/trust'],
    ['http://gw/v1/', 'http://gw/v1/kiv/engines/engine-1/trust'],
  ])('base %s is asked at %s', async (base, url) => {
    await fetchEngineTrustBundle(base, 'engine-1');
    expect(requests).toEqual([url]);
  });

  it('sends an engine id with a slash encoded', async () => {
    answers.push({ status: 200, body: JSON.stringify(testBundle({ engine_id: 'pool/a' })) });
    await fetchEngineTrustBundle('http://gw', 'pool/a');
    expect(requests).toEqual(['http://gw/v1/kiv/engines/pool%2Fa/trust']);
  });

  it.each([
    ['another engine', testBundle({ engine_id: 'engine-2' }), 'engine-2'],
    ['no engine at all', { ...testBundle(), engine_id: undefined }, 'undefined'],
  ])('refuses %s in the answer at once, and keeps nothing of it', async (_name, bundle, named) => {
    answers.push({ status: 200, body: JSON.stringify(bundle) });
    await expect(fetchEngineTrustBundle('http://gw', 'engine-1')).rejects.toMatchObject({
      name: 'EngineTrustError',
      reason: 'engine_mismatch',
      message: `the trust bundle is for engine ${named}, not for engine-1`,
    });
    // Not cached: the next fetch asks again and gets the engine's own bundle.
    await expect(fetchEngineTrustBundle('http://gw', 'engine-1')).resolves.toMatchObject({
      engine_id: 'engine-1',
    });
    expect(requests).toHaveLength(2);
  });

  it('waits out an engine without an epoch twice, then gets the bundle', async () => {
    answers.push(noEpoch, noEpoch);
    const retries: [number, number][] = [];
    const waits: number[] = [];
    const bundle = await fetchEngineTrustBundle('http://gw', 'engine-1', {
      onRetry: (attempt, delay) => retries.push([attempt, delay]),
      sleep: (ms) => {
        waits.push(ms);
        return Promise.resolve();
      },
    });
    expect(bundle.epoch_id).toBe('epoch-1');
    expect(retries).toEqual([
      [1, 30_000],
      [2, 30_000],
    ]);
    expect(waits).toEqual([30_000, 30_000]);
  });

  it('gives up after the third answer without an epoch', async () => {
    answers.push(noEpoch, noEpoch, noEpoch);
    await expect(
      fetchEngineTrustBundle('http://gw', 'engine-1', { sleep: noWait }),
    ).rejects.toMatchObject({ reason: 'epoch_unavailable' });
    expect(requests).toHaveLength(3);
  });

  it.each([
    [{ status: 503 }, 'engine_unhealthy', 'HTTP 503'],
    [{ status: 500, body: '{"error":"no_engine"}' }, 'engine_unhealthy', 'HTTP 500'],
    [
      { status: 404, body: '{"error":"not_found"}' },
      'trust_fetch_failed',
      'engine engine-1 not registered on gateway',
    ],
    [{ status: 401, body: 'nope' }, 'trust_fetch_failed', 'HTTP 401'],
  ])('answer %j is %s without a retry', async (answer, reason, message) => {
    answers.push(answer);
    const failure = await fetchEngineTrustBundle('http://gw', 'engine-1', { sleep: noWait }).catch(
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(EngineTrustError);
    expect(failure).toMatchObject({ reason, message });
    expect(requests).toHaveLength(1);
  });

  it.each([
    ['no answer', () => Promise.reject(new TypeError('Load failed')), 'Load failed'],
    [
      "a proxy's 502 page",
      () =>
        Promise.resolve(
          new Response('<html>Bad Gateway</html>', {
            status: 502,
            headers: { 'content-type': 'text/html' },
          }),
        ),
      'HTTP 502 from a proxy, not the gateway',
    ],
  ])('%s is gateway_unreachable naming the request', async (_name, answer, detail) => {
    setTrustFetch(answer);
    await expect(fetchEngineTrustBundle('http://gw', 'engine-1')).rejects.toMatchObject({
      reason: 'gateway_unreachable',
      message: `GET http://gw/v1/kiv/engines/engine-1/trust: ${detail}`,
    });
  });
});
