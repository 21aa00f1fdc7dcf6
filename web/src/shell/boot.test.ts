import { describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '@/testing/fakeShell';
import {
  bootPage,
  DESKTOP_WINDOW_TITLE,
  openAtApplicationRoot,
  startsCryptoPortEarly,
} from './boot';

describe('boot', () => {
  it('fails without a root element', () => {
    const doc = document.implementation.createHTMLDocument('x');
    expect(() => bootPage(doc)).toThrow('Root element #root not found');
  });

  it.each([
    { desktop: true, title: DESKTOP_WINDOW_TITLE },
    { desktop: false, title: 'Quorvel — Private AI Chat ☕🔒' },
  ])('the title on the desktop ($desktop) is "$title"', ({ desktop, title }) => {
    if (desktop) installFakeShell();
    const doc = document.implementation.createHTMLDocument('Quorvel — Private AI Chat ☕🔒');
    expect(() => bootPage(doc)).toThrow();
    expect(doc.title).toBe(title);
  });

  it('on the desktop reads the search credentials from the host at start', async () => {
    const shell = installFakeShell({ search_credentials_get: () => null });
    const doc = document.implementation.createHTMLDocument('x');
    expect(() => bootPage(doc)).toThrow();
    await vi.waitFor(() =>
      expect(shell.calls.map((c) => c.cmd)).toContain('search_credentials_get'),
    );
  });

  it.each([
    { path: '/', early: true },
    { path: '/checkout', early: false },
    { path: '/checkout/return', early: false },
    { path: '/checkoutx', early: true },
    { path: '/terms', early: false },
    { path: '/privacy', early: false },
  ])('crypto port starts early at $path: $early', ({ path, early }) => {
    expect(startsCryptoPortEarly(path)).toBe(early);
  });

  it.each([
    { app: true, from: '/index.html', to: '/' },
    { app: true, from: '/index.html?lang=zh-CN#top', to: '/?lang=zh-CN#top' },
    { app: true, from: '/', to: '/' },
    { app: true, from: '/login', to: '/login' },
    { app: true, from: '/app/index.html', to: '/app/index.html' },
    { app: false, from: '/index.html', to: '/index.html' },
  ])('the window (app: $app) opening $from starts at $to', ({ app, from, to }) => {
    if (app) installFakeShell();
    window.history.replaceState({ kept: true }, '', from);
    const length = window.history.length;
    openAtApplicationRoot(window.location, window.history);
    expect(`${window.location.pathname}${window.location.search}${window.location.hash}`).toBe(to);
    expect(window.history.length).toBe(length);
    expect(window.history.state).toEqual({ kept: true });
    window.history.replaceState(null, '', '/');
  });
});
