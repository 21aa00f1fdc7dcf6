import { act, render, renderHook, screen } from '@testing-library/react';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installMatchMedia, LIGHT_SCHEME } from '@/testing/matchMedia';
import { useOptionalTheme, useTheme } from './ThemeContext';
import { ThemeProvider } from './ThemeProvider';
import { resolveTheme, timeOfDayTheme } from './themeRules';

const at = (hour: number, minute = 0) => new Date(2024, 0, 2, hour, minute);
const root = document.documentElement;

function resetDocument() {
  root.className = '';
  root.removeAttribute('data-theme');
  root.style.colorScheme = '';
  document.head.innerHTML = '<meta name="theme-color" content="#ebe6de">';
}

beforeEach(resetDocument);
afterEach(() => vi.useRealTimers());

describe('time-of-day theme', () => {
  it.each([
    { time: [6, 59], theme: 'dark' },
    { time: [7, 0], theme: 'light' },
    { time: [18, 59], theme: 'light' },
    { time: [19, 0], theme: 'dark' },
    { time: [0, 0], theme: 'dark' },
  ] as const)('$time → $theme', ({ time, theme }) => {
    expect(timeOfDayTheme(at(time[0], time[1]))).toBe(theme);
  });
});

describe('resolveTheme', () => {
  it.each([
    {
      name: 'manual light wins',
      stored: 'light',
      osAuto: false,
      systemLight: false,
      hour: 22,
      pref: 'auto',
      out: 'light',
    },
    {
      name: 'unknown stored value ignored',
      stored: 'blue',
      osAuto: false,
      systemLight: false,
      hour: 10,
      pref: 'auto',
      out: 'dark',
    },
    {
      name: 'system dark by day',
      stored: null,
      osAuto: false,
      systemLight: false,
      hour: 10,
      pref: 'auto',
      out: 'dark',
    },
    {
      name: 'system light at night',
      stored: null,
      osAuto: false,
      systemLight: true,
      hour: 21,
      pref: 'auto',
      out: 'light',
    },
    {
      name: 'clock once the OS switched',
      stored: null,
      osAuto: true,
      systemLight: true,
      hour: 21,
      pref: 'auto',
      out: 'dark',
    },
    {
      name: 'explicit preference',
      stored: null,
      osAuto: false,
      systemLight: true,
      hour: 10,
      pref: 'dark',
      out: 'dark',
    },
  ] as const)('$name', ({ stored, osAuto, systemLight, hour, pref, out }) => {
    if (stored) window.localStorage.setItem('quorvel.theme', stored);
    if (osAuto) window.localStorage.setItem('quorvel.os-appearance', 'auto');
    installMatchMedia((q) => q === LIGHT_SCHEME && systemLight);
    expect(resolveTheme(pref, at(hour))).toBe(out);
  });
});

describe('first-paint script', () => {
  const source = readFileSync(path.resolve(__dirname, '../../../public/theme-boot.js'), 'utf8');
  const run = (hour: number) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(at(hour));
    // Runs the boot script as the document would, in this window.
    new Function(source)();
  };

  it.each([
    {
      name: 'manual dark',
      stored: 'dark',
      osAuto: false,
      systemLight: true,
      hour: 10,
      dark: true,
      attr: 'dark',
    },
    {
      name: 'system dark by day',
      stored: null,
      osAuto: false,
      systemLight: false,
      hour: 10,
      dark: true,
      attr: 'dark',
    },
    {
      name: 'system light at night',
      stored: null,
      osAuto: false,
      systemLight: true,
      hour: 21,
      dark: false,
      attr: 'light',
    },
    {
      name: 'clock after OS switch',
      stored: null,
      osAuto: true,
      systemLight: true,
      hour: 21,
      dark: true,
      attr: 'dark',
    },
    {
      name: 'both agree: nothing applied',
      stored: null,
      osAuto: false,
      systemLight: true,
      hour: 10,
      dark: false,
      attr: null,
    },
  ] as const)('$name', ({ stored, osAuto, systemLight, hour, dark, attr }) => {
    if (stored) window.localStorage.setItem('quorvel.theme', stored);
    if (osAuto) window.localStorage.setItem('quorvel.os-appearance', 'auto');
    installMatchMedia((q) => q === LIGHT_SCHEME && systemLight);
    run(hour);
    expect(root.classList.contains('dark')).toBe(dark);
    expect(root.getAttribute('data-theme')).toBe(attr);
  });
});

function Probe() {
  const theme = useTheme();
  return (
    <div>
      <span data-testid="pref">{theme.preference}</span>
      <span data-testid="resolved">{theme.resolvedTheme}</span>
      <button onClick={() => theme.setPreference('dark')}>dark</button>
      <button onClick={() => theme.setPreference('auto')}>auto</button>
      <button onClick={theme.toggleResolved}>toggle</button>
    </div>
  );
}

describe('ThemeProvider', () => {
  it('applies a chosen theme to the document at once and stores it', () => {
    installMatchMedia(() => true);
    render(
      <ThemeProvider now={() => at(10)}>
        <Probe />
      </ThemeProvider>,
    );
    expect(screen.getByTestId('resolved')).toHaveTextContent('light');
    act(() => screen.getByText('dark').click());
    expect(window.localStorage.getItem('quorvel.theme')).toBe('dark');
    expect(root.classList.contains('dark')).toBe(true);
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.style.colorScheme).toBe('dark');
    expect(document.querySelector('meta[name="theme-color"]')).toHaveAttribute(
      'content',
      '#111827',
    );
    act(() => screen.getByText('auto').click());
    expect(window.localStorage.getItem('quorvel.theme')).toBeNull();
    expect(screen.getByTestId('pref')).toHaveTextContent('auto');
  });

  it('toggles from auto-resolved dark to a stored light', () => {
    installMatchMedia(() => false);
    render(
      <ThemeProvider now={() => at(10)}>
        <Probe />
      </ThemeProvider>,
    );
    expect(screen.getByTestId('resolved')).toHaveTextContent('dark');
    act(() => screen.getByText('toggle').click());
    expect(window.localStorage.getItem('quorvel.theme')).toBe('light');
    expect(screen.getByTestId('resolved')).toHaveTextContent('light');
  });

  it('follows the clock after the OS appearance changed', () => {
    const media = installMatchMedia(() => true);
    render(
      <ThemeProvider now={() => at(21)}>
        <Probe />
      </ThemeProvider>,
    );
    expect(screen.getByTestId('resolved')).toHaveTextContent('light');
    media.set(() => false);
    act(() => media.fire(LIGHT_SCHEME));
    expect(window.localStorage.getItem('quorvel.os-appearance')).toBe('auto');
    expect(screen.getByTestId('resolved')).toHaveTextContent('dark');
  });

  it('re-evaluates the automatic theme every minute', () => {
    vi.useFakeTimers();
    installMatchMedia(() => true);
    window.localStorage.setItem('quorvel.os-appearance', 'auto');
    let clock = at(18, 59);
    render(
      <ThemeProvider now={() => clock}>
        <Probe />
      </ThemeProvider>,
    );
    expect(screen.getByTestId('resolved')).toHaveTextContent('light');
    clock = at(19, 0);
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByTestId('resolved')).toHaveTextContent('dark');
  });

  it('useTheme outside the provider throws, useOptionalTheme returns nothing', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => renderHook(() => useTheme())).toThrow(
      'useTheme must be used within ThemeProvider',
    );
    expect(renderHook(() => useOptionalTheme()).result.current).toBeUndefined();
  });
});
