// The page's side of the SEV-SNP worker: one worker per page, started on first use (or when
// the hosted page warms it), answers matched to requests by number.
import { snpCheckFailure, type SnpCheckAnswer, type SnpCheckRequest } from './snpVerify';
import type { SnpWorkerMessage, SnpWorkerReply } from './snpVerifyWorker';

let worker: Worker | undefined;
let nextId = 1;
const waiting = new Map<number, (reply: SnpWorkerReply) => void>();

function failAll(error: string): void {
  for (const [id, resolve] of waiting) resolve({ id, ready: false, error });
  waiting.clear();
}

function snpWorker(): Worker {
  if (worker) return worker;
  const started = new Worker(new URL('./snpVerifyWorker.ts', import.meta.url), {
    type: 'module',
    name: 'snp-verifier',
  });
  started.onmessage = (event: MessageEvent<SnpWorkerReply>) => {
    const resolve = waiting.get(event.data.id);
    waiting.delete(event.data.id);
    resolve?.(event.data);
  };
  started.onerror = (event) => {
    event.preventDefault();
    // A worker that failed to start is dropped; the next call starts a new one.
    if (worker === started) worker = undefined;
    started.terminate();
    failAll(`snp_verifier_unavailable: ${event.message || 'the worker did not start'}`);
  };
  worker = started;
  return started;
}

function ask(message: Omit<SnpWorkerMessage, 'id'>): Promise<SnpWorkerReply> {
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    snpWorker().postMessage({ ...message, id });
  });
}

export async function verifySnpInWorker(request: SnpCheckRequest): Promise<SnpCheckAnswer> {
  const reply = await ask({ request });
  if ('answer' in reply) return reply.answer;
  return snpCheckFailure(reply.error ?? 'snp_verifier_unavailable');
}

/** Starts the worker and has it load its module; true once it is ready. */
export async function warmSnpWorker(): Promise<boolean> {
  const reply = await ask({ warm: true });
  return 'ready' in reply && reply.ready;
}

/** Load attempts start after these waits; each must be ready within the time-out. */
export const SNP_LOAD_WAITS_MS = [0, 250, 800] as const;
export const SNP_INIT_TIMEOUT_MS = 5000;

export interface SnpLoaderOptions {
  warm?: () => Promise<boolean>;
  sleep?: (ms: number) => Promise<void>;
  /** Resolves when an attempt has taken too long (default: after the init time-out). */
  timeout?: () => Promise<void>;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

let loaded = false;
let loadingVerifier: Promise<boolean> | undefined;

/**
 * The verifier ready in its worker: kept once loaded, one load shared by every caller meanwhile,
 * up to three attempts; false (not kept, so a later call tries again) when none succeeded.
 */
export function loadSnpVerifier(options: SnpLoaderOptions = {}): Promise<boolean> {
  if (loaded) return Promise.resolve(true);
  loadingVerifier ??= (async () => {
    const warm = options.warm ?? warmSnpWorker;
    for (const wait of SNP_LOAD_WAITS_MS) {
      if (wait > 0) await (options.sleep ?? sleep)(wait);
      const timedOut = (options.timeout ?? (() => sleep(SNP_INIT_TIMEOUT_MS)))().then(() => false);
      const ready = await Promise.race([warm().catch(() => false), timedOut]);
      if (ready) return (loaded = true);
    }
    return false;
  })().finally(() => {
    loadingVerifier = undefined;
  });
  return loadingVerifier;
}

/** Forgets a loaded verifier (tests). */
export function resetSnpVerifierLoad(): void {
  loaded = false;
  loadingVerifier = undefined;
}
