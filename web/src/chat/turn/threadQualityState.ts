// The degraded-reply counts per chat (kept in local storage) and the thread-quality banner's
// per-chat dismissals (memory only). The chat state holds one, made when its notices or the send
// path first need it; the banner's actions live in threadQuality.ts, which comes with the send path.

export const THREAD_QUALITY_STORAGE_KEY = 'quorvel.threadQuality.v1';

function readCounts(storage: Storage | null): Record<string, number> {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(THREAD_QUALITY_STORAGE_KEY) ?? '{}');
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    const counts: Record<string, number> = {};
    for (const [id, value] of Object.entries(parsed)) {
      if (typeof value === 'number' && Number.isInteger(value) && value > 0) counts[id] = value;
    }
    return counts;
  } catch {
    return {};
  }
}

function defaultStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The degraded-reply counts per chat and the banner dismissals, with change listeners. */
export class ThreadQualityState {
  private readonly dismissed = new Set<string>();
  private readonly listeners = new Set<() => void>();
  private version = 0;

  constructor(private readonly storage: () => Storage | null = defaultStorage) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Changes whenever a count or a dismissal changes. */
  getSnapshot = (): number => this.version;

  count(chatId: string | null): number {
    if (!chatId) return 0;
    return readCounts(this.storage())[chatId] ?? 0;
  }

  isDismissed(chatId: string | null): boolean {
    return chatId !== null && this.dismissed.has(chatId);
  }

  /** One more looped reply: the count grows and the banner shows again. */
  recordDegradedReply(chatId: string): void {
    this.write(chatId, this.count(chatId) + 1);
    this.dismissed.delete(chatId);
    this.changed();
  }

  reset(chatId: string): void {
    this.write(chatId, 0);
    this.dismissed.delete(chatId);
    this.changed();
  }

  dismiss(chatId: string): void {
    this.dismissed.add(chatId);
    this.changed();
  }

  private write(chatId: string, value: number): void {
    const storage = this.storage();
    if (!storage) return;
    const counts = readCounts(storage);
    if (value > 0) counts[chatId] = value;
    else delete counts[chatId];
    try {
      storage.setItem(THREAD_QUALITY_STORAGE_KEY, JSON.stringify(counts));
    } catch {
      // A full or refused storage keeps the old counts; the banner is only a hint.
    }
  }

  private changed(): void {
    this.version += 1;
    for (const listener of this.listeners) listener();
  }
}

/** The chat state's one `ThreadQualityState`, made at its first use. */
export function threadQualityIn(holder: {
  current: ThreadQualityState | null;
}): ThreadQualityState {
  holder.current ??= new ThreadQualityState();
  return holder.current;
}
