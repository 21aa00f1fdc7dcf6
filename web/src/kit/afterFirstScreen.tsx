// Parts of the first screen that may show a moment after it (composer controls, the messages of
// an opened chat, sidebar panels, background syncs): their code is a script of its own that loads
// once the first screen has been drawn and the page is idle, or at once when the part is needed
// sooner. The first screen's script holds only what draws that screen. A part whose script could
// not load says so where it would have been and offers to try again.
import { createElement, useCallback, useEffect, useState, type ComponentType } from 'react';
import { useLocale } from '@/locales/LocaleContext';
import { firstUseModule, type FirstUseModule } from './firstUseComponent';
import { whenPageIdle } from './pageIdle';

export interface ModuleAfterFirstScreen<T> {
  /** The module once it has loaded, else null. */
  module: T | null;
  /** The last load failed; `retry` tries again. */
  failed: boolean;
  retry: () => void;
}

/**
 * The module once it is there. It starts loading once the page is idle after its first screen,
 * or at once while `neededNow` holds (say, an opened chat has messages to show).
 */
export function useModuleAfterFirstScreen<T>(
  code: FirstUseModule<T>,
  neededNow = false,
): ModuleAfterFirstScreen<T> {
  const [module, setModule] = useState<T | null>(() => code.loaded());
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    if (module) return undefined;
    let live = true;
    const load = () =>
      code.load().then(
        (loaded) => {
          if (live) setModule(() => loaded);
        },
        (error: unknown) => {
          console.warn('loading part of the screen failed', error);
          if (live) setFailed(true);
        },
      );
    if (neededNow) {
      void load();
      return () => {
        live = false;
      };
    }
    const cancel = whenPageIdle(() => void load());
    return () => {
      live = false;
      cancel();
    };
  }, [code, module, neededNow, attempt]);
  const retry = useCallback(() => {
    setFailed(false);
    setAttempt((n) => n + 1);
  }, []);
  return { module, failed, retry };
}

/** Said in place of a part whose script could not load, with a way to try again. */
export function PartUnavailable({ retry }: { retry: () => void }) {
  const { t } = useLocale();
  return (
    <p role="alert" data-testid="part-unavailable" className="px-3 py-2 text-sm text-destructive">
      {t('common.partUnavailable')}{' '}
      <button type="button" className="underline underline-offset-2" onClick={retry}>
        {t('common.tryAgain')}
      </button>
    </p>
  );
}

export type ComponentAfterFirstScreen<P> = ComponentType<P> & { preload: () => Promise<void> };

/**
 * A component drawn once its code, loaded after the first screen, is there; nothing before. One
 * that `drawsNothing` (a background sync) has no place to say that it failed: its failure is
 * only logged.
 */
export function componentAfterFirstScreen<P extends object>(
  load: () => Promise<ComponentType<P>>,
  { drawsNothing = false }: { drawsNothing?: boolean } = {},
): ComponentAfterFirstScreen<P> {
  const code = firstUseModule(load);
  function AfterFirstScreen(props: P) {
    const { module: Component, failed, retry } = useModuleAfterFirstScreen(code);
    if (Component) return createElement(Component, props);
    return failed && !drawsNothing ? createElement(PartUnavailable, { retry }) : null;
  }
  return Object.assign(AfterFirstScreen, {
    preload: async () => {
      await code.load();
    },
  });
}
