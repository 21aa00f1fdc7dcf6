import { act, render, renderHook, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useLocale } from './LocaleContext';
import { LocaleProvider } from './LocaleProvider';

function Probe() {
  const { t, locale, preference, setPreference } = useLocale();
  return (
    <div>
      <span data-testid="text">{t('nav.settings')}</span>
      <span data-testid="locale">{locale}</span>
      <span data-testid="pref">{preference}</span>
      <button onClick={() => setPreference('zh-CN')}>zh</button>
      <button onClick={() => setPreference('auto')}>auto</button>
    </div>
  );
}

describe('LocaleProvider', () => {
  it('adopts ?lang once, stores it and strips it from the address', () => {
    window.history.replaceState({}, '', '/app?lang=zh&x=1#top');
    render(
      <LocaleProvider>
        <Probe />
      </LocaleProvider>,
    );
    expect(screen.getByTestId('text')).toHaveTextContent('设置');
    expect(window.localStorage.getItem('quorvel.locale')).toBe('zh-CN');
    expect(`${window.location.pathname}${window.location.search}${window.location.hash}`).toBe(
      '/app?x=1#top',
    );
    expect(document.documentElement.lang).toBe('zh-CN');
  });

  it('leaves the address alone for an unrecognised language', () => {
    window.history.replaceState({}, '', '/?lang=en-GB');
    render(
      <LocaleProvider>
        <Probe />
      </LocaleProvider>,
    );
    expect(window.location.search).toBe('?lang=en-GB');
    expect(window.localStorage.getItem('quorvel.locale')).toBeNull();
  });

  it('switches at once and "auto" removes the stored choice', () => {
    window.history.replaceState({}, '', '/');
    render(
      <LocaleProvider>
        <Probe />
      </LocaleProvider>,
    );
    act(() => screen.getByText('zh').click());
    expect(screen.getByTestId('locale')).toHaveTextContent('zh-CN');
    expect(document.documentElement.lang).toBe('zh-CN');
    act(() => screen.getByText('auto').click());
    expect(screen.getByTestId('pref')).toHaveTextContent('auto');
    expect(window.localStorage.getItem('quorvel.locale')).toBeNull();
  });

  it('useLocale outside the provider throws', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => renderHook(() => useLocale())).toThrow(
      'useLocale must be used within LocaleProvider',
    );
  });
});
