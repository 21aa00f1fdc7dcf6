// A controllable window.matchMedia for tests: each query matches per the given function, and
// `fire` notifies the listeners of a query after the answer changed.
type Listener = (event: MediaQueryListEvent) => void;

export interface FakeMatchMedia {
  set(matches: (query: string) => boolean): void;
  fire(query: string): void;
}

export function installMatchMedia(initial: (query: string) => boolean): FakeMatchMedia {
  let matcher = initial;
  const listeners = new Map<string, Set<Listener>>();
  window.matchMedia = (query: string) => {
    const set = listeners.get(query) ?? new Set<Listener>();
    listeners.set(query, set);
    return {
      get matches() {
        return matcher(query);
      },
      media: query,
      onchange: null,
      addEventListener: (_type: string, listener: Listener) => set.add(listener),
      removeEventListener: (_type: string, listener: Listener) => set.delete(listener),
      addListener: (listener: Listener) => set.add(listener),
      removeListener: (listener: Listener) => set.delete(listener),
      dispatchEvent: () => false,
    } as unknown as MediaQueryList;
  };
  return {
    set(next) {
      matcher = next;
    },
    fire(query) {
      for (const listener of listeners.get(query) ?? [])
        listener({ matches: matcher(query), media: query } as MediaQueryListEvent);
    },
  };
}

export const LIGHT_SCHEME = '(prefers-color-scheme: light)';
export const NARROW = '(max-width: 767px)';
