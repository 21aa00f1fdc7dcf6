// Theme rules shared by the ThemeProvider and, in plain script form, by public/theme-boot.js.
export type ThemePreference = 'auto' | 'light' | 'dark';
export type ResolvedTheme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'quorvel.theme';
export const OS_APPEARANCE_KEY = 'quorvel.os-appearance';
export const THEME_REEVALUATE_MS = 60_000;
export const LIGHT_FROM_HOUR = 7;
export const DARK_FROM_HOUR = 19;
export const themeColors: Record<ResolvedTheme, string> = { light: '#ebe6de', dark: '#111827' };

function safeGet(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function timeOfDayTheme(now: Date): ResolvedTheme {
  const hour = now.getHours();
  return hour >= LIGHT_FROM_HOUR && hour < DARK_FROM_HOUR ? 'light' : 'dark';
}

export function systemTheme(): ResolvedTheme {
  if (typeof window === 'undefined') return 'dark';
  try {
    return window.matchMedia('(prefers-color-scheme: light)').matches ? 'light' : 'dark';
  } catch {
    return 'dark';
  }
}

export function readManualTheme(): ResolvedTheme | undefined {
  const value = safeGet(THEME_STORAGE_KEY);
  return value === 'light' || value === 'dark' ? value : undefined;
}

export function osAppearanceIsAuto(): boolean {
  return safeGet(OS_APPEARANCE_KEY) === 'auto';
}

export function automaticTheme(now: Date): ResolvedTheme {
  const manual = readManualTheme();
  if (manual) return manual;
  if (osAppearanceIsAuto()) return timeOfDayTheme(now);
  return systemTheme();
}

export function resolveTheme(preference: ThemePreference, now: Date): ResolvedTheme {
  return preference === 'auto' ? automaticTheme(now) : preference;
}

export function storeThemePreference(preference: ThemePreference): void {
  try {
    if (preference === 'auto') window.localStorage.removeItem(THEME_STORAGE_KEY);
    else window.localStorage.setItem(THEME_STORAGE_KEY, preference);
  } catch {
    // the preference stays in force for this page only
  }
}

export function markOsAppearanceAuto(): void {
  try {
    window.localStorage.setItem(OS_APPEARANCE_KEY, 'auto');
  } catch {
    // ignored
  }
}

export function applyTheme(theme: ResolvedTheme): void {
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  root.classList.toggle('dark', theme === 'dark');
  root.setAttribute('data-theme', theme);
  root.style.colorScheme = theme;
  const meta = document.querySelector('meta[name="theme-color"]');
  if (meta) meta.setAttribute('content', themeColors[theme]);
}
