import { createContext, useContext } from 'react';
import type { ResolvedTheme, ThemePreference } from './themeRules';

export interface ThemeContextValue {
  preference: ThemePreference;
  resolvedTheme: ResolvedTheme;
  setPreference: (preference: ThemePreference) => void;
  toggleResolved: () => void;
}

export const ThemeContext = createContext<ThemeContextValue | null>(null);

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useTheme must be used within ThemeProvider');
  return value;
}

export function useOptionalTheme(): ThemeContextValue | undefined {
  return useContext(ThemeContext) ?? undefined;
}
