import { describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '@/testing/fakeShell';
import { bootPage, DESKTOP_WINDOW_TITLE, startsCryptoPortEarly } from './boot';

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
});
