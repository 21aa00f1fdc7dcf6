import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { ThemeContext, type ThemeContextValue } from './ThemeContext';
import {
  applyTheme,
  markOsAppearanceAuto,
  readManualTheme,
  resolveTheme,
  storeThemePreference,
  THEME_REEVALUATE_MS,
  type ThemePreference,
} from './themeRules';

export interface ThemeProviderProps {
  children: ReactNode;
  /** The clock; tests pass a fixed one. */
  now?: () => Date;
}

export function ThemeProvider({ children, now = () => new Date() }: ThemeProviderProps) {
  const [preference, setPreferenceState] = useState<ThemePreference>(
    () => readManualTheme() ?? 'auto',
  );
  const [tick, setTick] = useState(0);
  const resolvedTheme = useMemo(
    () => resolveTheme(preference, now()),
    // `tick` re-evaluates the automatic theme; `now` is a stable clock in practice.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [preference, tick],
  );

  useEffect(() => applyTheme(resolvedTheme), [resolvedTheme]);

  useEffect(() => {
    const advanceWhenAuto = () => {
      if (!readManualTheme()) setTick((n) => n + 1);
    };
    let media: MediaQueryList | undefined;
    const onSystemChange = () => {
      markOsAppearanceAuto();
      advanceWhenAuto();
    };
    try {
      media = window.matchMedia('(prefers-color-scheme: light)');
      media.addEventListener('change', onSystemChange);
    } catch {
      media = undefined;
    }
    const interval = window.setInterval(advanceWhenAuto, THEME_REEVALUATE_MS);
    return () => {
      media?.removeEventListener('change', onSystemChange);
      window.clearInterval(interval);
    };
  }, []);

  const setPreference = useCallback((next: ThemePreference) => {
    storeThemePreference(next);
    setPreferenceState(next);
  }, []);

  const toggleResolved = useCallback(() => {
    setPreference(resolvedTheme === 'light' ? 'dark' : 'light');
  }, [resolvedTheme, setPreference]);

  const value = useMemo<ThemeContextValue>(
    () => ({ preference, resolvedTheme, setPreference, toggleResolved }),
    [preference, resolvedTheme, setPreference, toggleResolved],
  );
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}
