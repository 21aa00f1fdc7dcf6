// What the composer shows of the links of a send: each link's state while the send reads them,
// and the notice of links that could not be read (kept until dismissed or the next send that
// reads links). Screens read it through `useLinkFetchSession`.
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import type { UrlFetchProgress } from './urlFetch';

export interface LinkFetchNotice {
  /** The links that could not be read, in the message's order. */
  failed: UrlFetchProgress[];
  /** How many links the message had. */
  total: number;
}

export interface LinkFetchSessionState {
  /** The links of the send being read; empty when none is. */
  progress: UrlFetchProgress[];
  notice: LinkFetchNotice | null;
}

const store = createStore<LinkFetchSessionState>(() => ({ progress: [], notice: null }));
const publish = (next: Partial<LinkFetchSessionState>) => store.setState(next);

export const linkFetchSession = {
  get: store.getState,
  /** A send starts reading its links: the previous notice goes. */
  start(progress: UrlFetchProgress[]): void {
    publish({ progress, notice: null });
  },
  progress(progress: UrlFetchProgress[]): void {
    publish({ progress });
  },
  /** The send has read its links: the chips go, and failures stay as the notice. */
  finish(entries: UrlFetchProgress[]): void {
    const failed = entries.filter((entry) => entry.status === 'failed');
    publish({ progress: [], notice: failed.length > 0 ? { failed, total: entries.length } : null });
  },
  dismissNotice(): void {
    publish({ notice: null });
  },
  reset(): void {
    publish({ progress: [], notice: null });
  },
};

export function useLinkFetchSession(): LinkFetchSessionState {
  return useStore(store);
}
