import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { LocaleProvider } from '@/locales/LocaleProvider';
import {
  BADGE_IMAGES,
  BADGE_KINDS,
  MembershipBadge,
  type MembershipBadgeSize,
} from './MembershipBadge';

function renderBadge(
  locale: 'en' | 'zh-CN',
  props: { kind: string; size?: MembershipBadgeSize; compact?: boolean },
) {
  window.localStorage.setItem('quorvel.locale', locale);
  render(
    <LocaleProvider>
      <MembershipBadge data-testid="badge" {...props} />
    </LocaleProvider>,
  );
  return screen.getByTestId('badge');
}

afterEach(() => window.localStorage.clear());

describe('MembershipBadge', () => {
  it.each([
    // locale, kind, size, compact, shown text, tooltip, accessible name
    ['en', 'founding_member', 'md', false, 'Velmora member', 'Velmora member', null],
    ['en', 'founding_member', 'sm', true, 'Velmora', 'Velmora member', 'Velmora member'],
    ['en', 'early_adopter', 'sm', true, 'Orlith member', 'Orlith member', null],
    ['zh-CN', 'founding_member', 'md', false, 'Velmora 会员', 'Velmora 会员', null],
    ['zh-CN', 'founding_member', 'sm', true, 'Velmora', 'Velmora 会员', 'Velmora 会员'],
    ['zh-CN', 'early_adopter', 'md', false, 'Orlith 会员', 'Orlith 会员', null],
    // An identifier this page does not know is drawn as the default kind.
    ['zh-CN', 'something_new', 'md', false, 'Velmora 会员', 'Velmora 会员', null],
  ] as const)(
    '%s %s in %s (compact %s) reads "%s"',
    (locale, kind, size, compact, text, tooltip, name) => {
      const badge = renderBadge(locale, { kind, size, compact });
      expect(badge).toHaveTextContent(text);
      expect(badge).toHaveAttribute('title', tooltip);
      if (name === null) expect(badge).not.toHaveAttribute('aria-label');
      else expect(badge).toHaveAttribute('aria-label', name);
    },
  );

  it('names the icon size by its translated label', () => {
    const badge = renderBadge('zh-CN', { kind: 'early_adopter', size: 'icon' });
    expect(badge).toHaveAttribute('role', 'img');
    expect(badge).toHaveAccessibleName('Orlith 会员');
  });

  it.each(BADGE_KINDS)('ships the %s image as an SVG in the page folder', (kind) => {
    const file = resolve(__dirname, '../../public', BADGE_IMAGES[kind].slice(1));
    expect(existsSync(file)).toBe(true);
    expect(readFileSync(file, 'utf8')).toMatch(
      /^<svg [^>]*xmlns="http:\/\/www\.w3\.org\/2000\/svg"/,
    );
  });
});
