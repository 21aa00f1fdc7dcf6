// The store writer of a streaming reply: remembers the latest text and queues at most one
// write per 90 ms (forced writes at once) on a chain, so writes never overlap, reach the store
// in order and always carry the newest text. A write that fails is tried again a few times
// after short waits (another program saving the transcript in place leaves it unreadable for a
// moment); a write that still fails does not end the reply's storage: the next write carries
// the whole newest text again. Only a forced write reports its failure, as `ReplyWriteError`
// with the text it could not store.

export const STORE_WRITE_THROTTLE_MS = 90;

/** The waits before the second, third and fourth try of a failed write. */
export const STORE_RETRY_WAITS_MS = [50, 200, 800] as const;

/** A forced write that failed on every try: `text` is what the reply should have been. */
export class ReplyWriteError extends Error {
  constructor(
    readonly text: string,
    readonly cause: unknown,
  ) {
    super(cause instanceof Error ? cause.message : String(cause));
    this.name = 'ReplyWriteError';
  }
}

export interface ReplyWriter {
  write(text: string, forced?: boolean): Promise<void>;
  /** The promise of the last queued write. */
  readonly chain: Promise<void>;
  readonly latest: string;
}

export function createReplyWriter(
  store: (text: string) => Promise<void>,
  now: () => number,
  wait: (ms: number) => Promise<void>,
): ReplyWriter {
  let latest = '';
  let lastQueuedAt = Number.NEGATIVE_INFINITY;
  let chain: Promise<void> = Promise.resolve();

  const storeWithRetries = async (): Promise<void> => {
    for (let attempt = 0; ; attempt += 1) {
      // Each try takes the newest text: a retry never puts back an older one.
      const text = latest;
      try {
        await store(text);
        return;
      } catch (error) {
        const pause = STORE_RETRY_WAITS_MS[attempt];
        if (pause === undefined) throw new ReplyWriteError(text, error);
        await wait(pause);
      }
    }
  };

  const queue = (): Promise<void> => {
    lastQueuedAt = now();
    const next = chain.catch(() => undefined).then(storeWithRetries);
    chain = next;
    return next;
  };

  return {
    write(text, forced = false) {
      latest = text;
      if (!forced) {
        if (now() - lastQueuedAt < STORE_WRITE_THROTTLE_MS) return Promise.resolve();
        queue().catch(() => undefined);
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
