import { screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { AccountFooter } from './AccountFooter';

afterEach(() => window.localStorage.clear());

describe('the account footer', () => {
  it.each([
    ['en', 'free', 'Free plan'],
    ['en', 'pro', 'Pro plan'],
    ['zh-CN', 'free', '免费版套餐'],
    ['zh-CN', 'pro', 'Pro 套餐'],
  ] as const)('in %s names the %s plan as "%s"', async (locale, tier, shown) => {
    window.localStorage.setItem('quorvel.locale', locale);
    renderWithProviders(<AccountFooter onOpenSettings={() => undefined} />, {
      auth: { accessToken: 'token', user: { id: 'u1', username: 'amy', accountTier: tier } },
    });
    expect(await screen.findByTestId('footer-plan')).toHaveTextContent(shown);
  });
});
