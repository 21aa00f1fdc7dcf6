// The envelope client loader: attempts, the time bound of each, sharing and what is remembered.
import { describe, expect, it, vi } from 'vitest';
import type { KivWasmClient } from './cryptoPort';
import {
  createKivWasmLoader,
  KIV_WASM_INIT_TIMEOUT,
  type KivWasmLoaderDependencies,
} from './wasmCryptoPort';

const client = {} as KivWasmClient;

function loader(results: (() => Promise<KivWasmClient>)[]) {
  const waits: number[] = [];
  const instantiate = vi.fn(() => (results.shift() ?? (() => Promise.reject(new Error('x'))))());
  const deps: KivWasmLoaderDependencies = {
    instantiate,
    wait: (ms) => {
      waits.push(ms);
      return Promise.resolve();
    },
    attemptDelaysMs: [0, 300, 1000],
    attemptTimeoutMs: 6000,
  };
  return { load: createKivWasmLoader(deps), instantiate, waits };
}

const fails = () => Promise.reject(new Error('fetch failed'));
const works = () => Promise.resolve(client);
const hangs = () => new Promise<KivWasmClient>(() => undefined);

describe('the envelope client loader', () => {
  it.each([
    ['the first attempt', [works], 1, []],
    ['the third attempt after two failures', [fails, fails, works], 3, [300, 1000]],
  ])('loads on %s', async (_name, results, attempts, waits) => {
    const l = loader([...results]);
    await expect(l.load()).resolves.toBe(client);
    expect(l.instantiate).toHaveBeenCalledTimes(attempts);
    expect(l.waits).toEqual(waits);
    await expect(l.load()).resolves.toBe(client);
    expect(l.instantiate).toHaveBeenCalledTimes(attempts);
  });

  it('gives null after three failures and tries again on the next call', async () => {
    const l = loader([fails, fails, fails, works]);
    await expect(l.load()).resolves.toBeNull();
    await expect(l.load()).resolves.toBe(client);
    expect(l.instantiate).toHaveBeenCalledTimes(4);
  });

  it('shares one load between concurrent callers', async () => {
    const l = loader([fails, works]);
    const [a, b] = await Promise.all([l.load(), l.load()]);
    expect(a).toBe(client);
    expect(b).toBe(client);
    expect(l.instantiate).toHaveBeenCalledTimes(2);
  });

  it('counts an attempt that never answers as failed once its time is up', async () => {
    vi.useFakeTimers();
    try {
      const l = loader([hangs, works]);
      const loading = l.load();
      await vi.advanceTimersByTimeAsync(6000);
      await expect(loading).resolves.toBe(client);
      expect(l.instantiate).toHaveBeenCalledTimes(2);
      expect(KIV_WASM_INIT_TIMEOUT).toBe('kiv_wasm_init_timeout');
    } finally {
      vi.useRealTimers();
    }
  });
});
