// The store writer of a streaming reply: remembers the latest text and queues at most one
// write per 90 ms (forced writes at once) on a chain, so writes never overlap, reach the store
// in order and always carry the newest text. A failed write breaks the chain: later writes
// are skipped and forced ones fail with the same error.

export const STORE_WRITE_THROTTLE_MS = 90;

export interface ReplyWriter {
  write(text: string, forced?: boolean): Promise<void>;
  /** The promise of the last queued write. */
  readonly chain: Promise<void>;
  readonly latest: string;
}

export function createReplyWriter(
  store: (text: string) => Promise<void>,
  now: () => number,
): ReplyWriter {
  let latest = '';
  let lastQueuedAt = Number.NEGATIVE_INFINITY;
  let chain: Promise<void> = Promise.resolve();
  let broken: { error: unknown } | null = null;

  const queue = (): Promise<void> => {
    lastQueuedAt = now();
    chain = chain.then(async () => {
      if (broken) throw broken.error;
      try {
        await store(latest);
      } catch (error) {
        broken = { error };
        throw error;
      }
    });
    return chain;
  };

  return {
    write(text, forced = false) {
      latest = text;
      if (!forced) {
        if (now() - lastQueuedAt < STORE_WRITE_THROTTLE_MS) return Promise.resolve();
        const queued = queue();
        queued.catch(() => undefined);
        return Promise.resolve();
      }
      return queue();
    },
    get chain() {
      return chain;
    },
    get latest() {
      return latest;
    },
  };
}
