import { describe, expect, it } from 'vitest';
import { bootPage, startsCryptoPortEarly } from './boot';

describe('boot', () => {
  it('fails without a root element', () => {
    const doc = document.implementation.createHTMLDocument('x');
    expect(() => bootPage(doc)).toThrow('Root element #root not found');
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
