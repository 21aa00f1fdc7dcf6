// Membership badges: small cosmetic labels the gateway can attach to an account.
import { Award, Sparkles } from 'lucide-react';
import type { HTMLAttributes } from 'react';
import { mergeClassNames } from '@/kit/mergeClassNames';
import { useLocale } from '@/locales/LocaleContext';

export type MembershipBadgeKind = 'founding_member' | 'early_adopter';
export type MembershipBadgeSize = 'sm' | 'md' | 'icon';

export const BADGE_KINDS: readonly MembershipBadgeKind[] = ['founding_member', 'early_adopter'];

const LABEL_KEYS = {
  founding_member: { full: 'auth.badgeVelmora', short: 'auth.badgeVelmoraShort' },
  early_adopter: { full: 'auth.badgeOrlith', short: 'auth.badgeOrlith' },
} as const;

/** The standalone image of each badge, shipped in the page's "/badges/" folder. */
export const BADGE_IMAGES: Record<MembershipBadgeKind, string> = {
  founding_member: '/badges/velmora.svg',
  early_adopter: '/badges/orlith.svg',
};

export function badgeKindOf(value: string | null | undefined): MembershipBadgeKind {
  return value === 'early_adopter' ? 'early_adopter' : 'founding_member';
}

export interface MembershipBadgeProps extends HTMLAttributes<HTMLSpanElement> {
  kind?: string | null;
  size?: MembershipBadgeSize;
  compact?: boolean;
  title?: string;
}

export function MembershipBadge({
  kind,
  size = 'md',
  compact = false,
  title,
  className,
  ...rest
}: MembershipBadgeProps) {
  const { t } = useLocale();
  const badge = badgeKindOf(kind);
  const labels = { full: t(LABEL_KEYS[badge].full), short: t(LABEL_KEYS[badge].short) };
  const short = badge === 'founding_member' && size === 'sm' && compact;
  const label = short ? labels.short : labels.full;
  const tooltip = title ?? (short ? labels.full : label);
  const Icon = badge === 'founding_member' ? Award : Sparkles;
  const look =
    badge === 'founding_member'
      ? 'border-amber-500/60 bg-gradient-to-r from-amber-500 to-yellow-800 text-amber-100 shadow-[0_0_8px_rgba(234,179,8,0.35)]'
      : 'border-teal-400/60 bg-gradient-to-r from-teal-500 to-brand text-teal-100 shadow-[0_0_8px_rgba(45,212,191,0.35)]';
  const iconColour = badge === 'founding_member' ? 'text-yellow-300' : 'text-brand';
  if (size === 'icon') {
    return (
      <span
        role="img"
        aria-label={tooltip}
        title={tooltip}
        className={mergeClassNames(
          'inline-flex h-7 w-7 items-center justify-center rounded-lg border',
          look,
          className,
        )}
        {...rest}
      >
        <Icon className={mergeClassNames('h-4 w-4', iconColour)} aria-hidden="true" />
      </span>
    );
  }
  return (
    <span
      title={tooltip}
      aria-label={short ? labels.full : undefined}
      data-badge={badge}
      className={mergeClassNames(
        'inline-flex items-center gap-1 border px-2 py-0.5 font-semibold uppercase',
        size === 'sm' ? 'rounded-md text-[9px]' : 'rounded-lg text-[10px]',
        look,
        className,
      )}
      {...rest}
    >
      <Icon
        className={mergeClassNames(size === 'sm' ? 'h-3.5 w-3.5' : 'h-4 w-4', iconColour)}
        aria-hidden="true"
      />
      {label}
    </span>
  );
}
