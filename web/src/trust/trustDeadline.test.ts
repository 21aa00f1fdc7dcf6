// Trust requests against real loopback servers: a server that sends its answer a byte at a
// time fails at the deadline as a network fault, and the gateway's routes do not follow a
// redirect anywhere.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setKivRequestSession } from '@/channel/kivRequestSession';
import { fetchConfidentialEngines } from './confidentialEngines';
import { runEngineChallenge } from './engineChallenge';
import { fetchEngineTrustBundle, resetEngineTrustBundleCache } from './engineTrustBundle';
import { EngineTrustError } from './engineTrustRecords';
import { fetchPlatformAttestation } from './platformAttestation';
import { TRUST_FETCH_TIMEOUT_MS, TrustNetworkError } from './trustHttp';
import { testBundle } from './trustTestSupport';

interface Loopback {
  url: string;
  hits: string[];
  /** Resolves once the server has seen `count` requests. */
  requested: (count: number) => Promise<void>;
  close: () => Promise<void>;
}

const servers: Loopback[] = [];

async function loopback(
  answer: (request: IncomingMessage, response: ServerResponse) => void,
): Promise<Loopback> {
  const hits: string[] = [];
  const waiters: { count: number; resolve: () => void }[] = [];
  const server = createServer((request, response) => {
    hits.push(`${request.method} ${request.url}`);
    answer(request, response);
    for (const w of waiters.filter((w) => hits.length >= w.count)) w.resolve();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  const made: Loopback = {
    url: `http://127.0.0.1:${port}`,
    hits,
    requested: (count) =>
      hits.length >= count
        ? Promise.resolve()
        : new Promise<void>((resolve) => waiters.push({ count, resolve })),
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
  servers.push(made);
  return made;
}

/** Sends the head and the first byte of a JSON answer, then nothing more. */
const trickle = (_request: IncomingMessage, response: ServerResponse) => {
  response.writeHead(200, { 'Content-Type': 'application/json' });
  response.write('{');
};

beforeEach(() => {
  resetEngineTrustBundleCache();
  setKivRequestSession({
    clientVersionHeaders: () => ({}),
    accessToken: () => Promise.resolve('token'),
    csrfToken: () => null,
  });
});

afterEach(async () => {
  vi.useRealTimers();
  setKivRequestSession(null);
  await Promise.all(servers.splice(0).map((s) => s.close()));
});

describe('trust request deadline', () => {
  it('fails a bundle that never finishes arriving as a fetch failure, and the next send asks again', async () => {
    const slow = await loopback(trickle);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    // Two sends while the first request runs share it.
    const outcome = Promise.allSettled([
      fetchEngineTrustBundle(slow.url, 'engine-1'),
      fetchEngineTrustBundle(slow.url, 'engine-1'),
    ]);
    await slow.requested(1);
    await vi.advanceTimersByTimeAsync(TRUST_FETCH_TIMEOUT_MS - 1);
    expect(slow.hits).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    for (const settled of await outcome) {
      expect(settled.status).toBe('rejected');
      const error = (settled as PromiseRejectedResult).reason as EngineTrustError;
      expect(error).toBeInstanceOf(EngineTrustError);
      expect(error.reason).toBe('gateway_unreachable');
      expect(error.message).toBe(
        `GET ${slow.url}/v1/kiv/engines/engine-1/trust: no complete answer within 20 s`,
      );
    }
    // A later send does not join the request that timed out.
    const later = fetchEngineTrustBundle(slow.url, 'engine-1').catch((e: unknown) => e);
    await slow.requested(2);
    await vi.advanceTimersByTimeAsync(TRUST_FETCH_TIMEOUT_MS);
    expect(await later).toMatchObject({ reason: 'gateway_unreachable' });
  });

  it.each([
    ['the engine list', (base: string) => fetchConfidentialEngines(base), 'GET /v1/kiv/engines'],
    [
      'the engine challenge',
      (base: string) =>
        runEngineChallenge({
          gatewayBaseUrl: base,
          engineId: 'engine-1',
          requireLocalQuote: false,
        }),
      'POST /v1/kiv/engines/engine-1/challenge',
    ],
    [
      'the platform attestation',
      (base: string) => fetchPlatformAttestation(base),
      'POST /v1/platform/attestation',
    ],
  ])('gives up on %s at the deadline as a network fault', async (_name, ask, request) => {
    const slow = await loopback(trickle);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const outcome = ask(slow.url).then(
      () => null,
      (e: unknown) => e,
    );
    await slow.requested(1);
    expect(slow.hits).toEqual([request]);
    await vi.advanceTimersByTimeAsync(TRUST_FETCH_TIMEOUT_MS);
    const error = await outcome;
    expect(error).toBeInstanceOf(TrustNetworkError);
    expect((error as TrustNetworkError).timedOut).toBe(true);
  });
});

describe('redirects on the trust route', () => {
  it('are refused: the other origin never hears of the request', async () => {
    const elsewhere = await loopback((_request, response) => {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(testBundle()));
    });
    const gateway = await loopback((request, response) => {
      response.writeHead(307, { Location: `${elsewhere.url}${request.url}` });
      response.end();
    });
    const error = await fetchEngineTrustBundle(gateway.url, 'engine-1').catch((e: unknown) => e);
    expect(error).toMatchObject({ reason: 'gateway_unreachable' });
    expect(gateway.hits).toHaveLength(1);
    expect(elsewhere.hits).toEqual([]);
  });
});
