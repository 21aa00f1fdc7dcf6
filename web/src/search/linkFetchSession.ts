// What the composer shows of the links of a send: each link's state while the send reads them,
// and the notice of links that could not be read (kept until dismissed or the next send that
// reads links). Screens read it through `useLinkFetchSession`.
import { useSyncExternalStore } from 'react';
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

let state: LinkFetchSessionState = { progress: [], notice: null };
const listeners = new Set<() => void>();

function publish(next: Partial<LinkFetchSessionState>): void {
  state = { ...state, ...next };
  for (const listener of listeners) listener();
}

export const linkFetchSession = {
  get(): LinkFetchSessionState {
    return state;
  },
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
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

export function useLinkFetchSession(): LinkFetchSessionState {
  return useSyncExternalStore(linkFetchSession.subscribe, linkFetchSession.get);
}
