// Components whose code stays out of the page's first script and loads the first time they
// are shown (a dialog the first time it opens, a panel the first time its tab is chosen).
import { lazy, Suspense, useState, type ComponentType, type ReactNode } from 'react';
import { loadOnFirstUse } from './sharedFunctions';

export interface FirstUseOptions<P> {
  /** Until this first holds, nothing is rendered and nothing loads (a closed dialog). */
  shownWhen?: (props: P) => boolean;
  /** Shown while the code loads. */
  fallback?: ReactNode;
}

export type FirstUseComponent<P> = ComponentType<P> & { preload: () => Promise<void> };

const declared = new Set<() => Promise<void>>();

export function firstUseComponent<P extends object>(
  load: () => Promise<ComponentType<P>>,
  { shownWhen, fallback = null }: FirstUseOptions<P> = {},
): FirstUseComponent<P> {
  let loaded: ComponentType<P> | null = null;
  const preload = loadOnFirstUse(async () => {
    loaded = await load();
  });
  declared.add(preload);
  const Deferred = lazy(async () => {
    await preload();
    return { default: loaded as ComponentType<P> };
  });

  // The kind of element is chosen when the component is first shown and kept for its whole
  // life, so its state survives the load.
  const choose = (): ComponentType<P> => loaded ?? (Deferred as ComponentType<P>);

  function FirstUse(props: P) {
    const [Component, setComponent] = useState<ComponentType<P> | null>(() =>
      !shownWhen || shownWhen(props) ? choose() : null,
    );
    if (!Component) {
      if (!shownWhen?.(props)) return null;
      const chosen = choose();
      setComponent(() => chosen);
      return null;
    }
    return (
      <Suspense fallback={fallback}>
        <Component {...props} />
      </Suspense>
    );
  }
  return Object.assign(FirstUse, { preload });
}

/** A dialog or sheet whose code loads the first time it opens. */
export function firstUseDialog<P extends { open: boolean }>(
  load: () => Promise<ComponentType<P>>,
): FirstUseComponent<P> {
  return firstUseComponent(load, { shownWhen: (props) => props.open });
}

export interface FirstUseModule<T> {
  /** The module, loading it on the first call; a failed load is tried again on the next call. */
  load: () => Promise<T>;
  /** The module once it has loaded, else null. */
  loaded: () => T | null;
}

/**
 * Code that is not a component (a pipeline, a service) kept out of the page's first script: it
 * loads on its first use, or earlier when the page asks for it. Tests preload it like the
 * first-use components.
 */
export function firstUseModule<T>(load: () => Promise<T>): FirstUseModule<T> {
  let module: T | null = null;
  const once = loadOnFirstUse(async () => {
    module = await load();
    return module;
  });
  declared.add(async () => {
    await once();
  });
  return { load: once, loaded: () => module };
}

/**
 * Loads the code of every first-use component and module declared so far, and of those that code
 * declares in turn. Tests wait for it, so a dialog opens at once as it did when it came with the page.
 */
export async function preloadFirstUseComponents(): Promise<void> {
  let done = 0;
  while (done < declared.size) {
    const all = [...declared];
    done = all.length;
    await Promise.all(all.map((preload) => preload()));
  }
}
