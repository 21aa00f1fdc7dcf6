// Probes once per page whether this browser has what confidential chat needs (WebCrypto,
// IndexedDB, WebAssembly) and publishes the result to subscribers; a WebAssembly start that is
// only slow is retried.
import { loadKivWasmClient } from '@/channel/kivCryptoPort';
import { warmSnpWasmVerifier } from '@/trust/warmSnpWasmVerifier';

export type CapabilityIssue = 'webcrypto' | 'indexeddb' | 'wasm';

export interface HostedWebCapability {
  ok: boolean;
  browserOk: boolean;
  issues: CapabilityIssue[];
}

export interface ProbeDependencies {
  hasWebCrypto: () => boolean;
  probeIndexedDb: () => Promise<boolean>;
  probeWasm: () => Promise<boolean>;
  wait: (ms: number) => Promise<void>;
}

export const WASM_RETRY_DELAYS_MS = [2000, 4000, 8000] as const;
const PROBE_DB = 'quorvel-hosted-web-capability';

export function buildCapability(issues: CapabilityIssue[]): HostedWebCapability {
  const ordered = (['webcrypto', 'indexeddb', 'wasm'] as const).filter((i) => issues.includes(i));
  return {
    ok: ordered.length === 0,
    browserOk: !ordered.includes('webcrypto') && !ordered.includes('indexeddb'),
    issues: ordered,
  };
}

function hasWebCrypto(): boolean {
  try {
    const c = globalThis.crypto;
    return Boolean(c && typeof c.getRandomValues === 'function' && c.subtle);
  } catch {
    return false;
  }
}

function probeIndexedDb(): Promise<boolean> {
  return new Promise((resolve) => {
    try {
      if (typeof indexedDB === 'undefined') {
        resolve(false);
        return;
      }
      const request = indexedDB.open(PROBE_DB, 1);
      request.onupgradeneeded = () => request.result.createObjectStore('probe');
      request.onerror = () => resolve(false);
      request.onblocked = () => resolve(false);
      request.onsuccess = () => {
        const db = request.result;
        try {
          const tx = db.transaction('probe', 'readwrite');
          tx.objectStore('probe').put('ok', 'probe');
          tx.oncomplete = () => {
            db.close();
            indexedDB.deleteDatabase(PROBE_DB);
            resolve(true);
          };
          tx.onerror = () => {
            db.close();
            resolve(false);
          };
          tx.onabort = () => {
            db.close();
            resolve(false);
          };
        } catch {
          db.close();
          resolve(false);
        }
      };
    } catch {
      resolve(false);
    }
  });
}

async function probeWasm(): Promise<boolean> {
  try {
    const client = await loadKivWasmClient();
    if (!client) return false;
    warmSnpWasmVerifier();
    return true;
  } catch {
    return false;
  }
}

const defaultDependencies: ProbeDependencies = {
  hasWebCrypto,
  probeIndexedDb,
  probeWasm,
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export interface CapabilityProbe {
  getHostedWebCapability(): Promise<HostedWebCapability>;
  subscribeHostedWebCapability(listener: (c: HostedWebCapability) => void): () => void;
}

/** One probe state per page; tests create their own with fake facilities. */
export function createCapabilityProbe(
  deps: ProbeDependencies = defaultDependencies,
): CapabilityProbe {
  let published: HostedWebCapability | undefined;
  let pending: Promise<HostedWebCapability> | undefined;
  let generation = 0;
  const subscribers = new Set<(c: HostedWebCapability) => void>();

  const publish = (capability: HostedWebCapability) => {
    published = capability;
    for (const listener of subscribers) {
      try {
        listener(capability);
      } catch {
        // a subscriber's failure does not stop the others
      }
    }
  };

  const retryWasm = async () => {
    generation += 1;
    const mine = generation;
    for (const delay of WASM_RETRY_DELAYS_MS) {
      await deps.wait(delay);
      if (generation !== mine || published?.ok) return;
      const ok = await deps.probeWasm().catch(() => false);
      if (generation !== mine) return;
      if (ok) {
        publish(buildCapability((published?.issues ?? []).filter((i) => i !== 'wasm')));
        return;
      }
    }
  };

  const probe = async () => {
    const issues: CapabilityIssue[] = [];
    let crypto = false;
    try {
      crypto = deps.hasWebCrypto();
    } catch {
      crypto = false;
    }
    if (!crypto) issues.push('webcrypto');
    const [idb, wasm] = await Promise.all([
      deps.probeIndexedDb().catch(() => false),
      deps.probeWasm().catch(() => false),
    ]);
    if (!idb) issues.push('indexeddb');
    if (!wasm) issues.push('wasm');
    const capability = buildCapability(issues);
    publish(capability);
    if (!capability.ok && capability.browserOk && capability.issues.includes('wasm'))
      void retryWasm();
    return capability;
  };

  return {
    getHostedWebCapability() {
      if (published) return Promise.resolve(published);
      pending ??= probe().finally(() => {
        pending = undefined;
      });
      return pending;
    },
    subscribeHostedWebCapability(listener) {
      subscribers.add(listener);
      if (published) listener(published);
      return () => subscribers.delete(listener);
    },
  };
}

const pageProbe = createCapabilityProbe();
export const getHostedWebCapability = () => pageProbe.getHostedWebCapability();
export const subscribeHostedWebCapability = (listener: (c: HostedWebCapability) => void) =>
  pageProbe.subscribeHostedWebCapability(listener);
