import { mergeClassNames } from './mergeClassNames';
// Inlined as data addresses: the page's policy lets pictures come from data and blob
// addresses only, so no picture address can reach the server the page came from.
import quorvelLogo from './images/quorvel-logo.svg?inline';
import quorvelMark from './images/quorvel-mark.svg?inline';

export interface BrandMarkProps {
  size?: number;
  variant?: 'hero' | 'chrome';
  className?: string;
}

export const BRAND_MARK_MAX_PX = 192;

export function brandMarkImage(size: number, variant: 'hero' | 'chrome'): string {
  return variant === 'chrome' || size <= BRAND_MARK_MAX_PX ? quorvelMark : quorvelLogo;
}

/**
 * The decorative brand image with its pulsing halo. Halo and glow are a radial gradient and a
 * box shadow rather than blurring and shadow filters, which make software GL compile shaders.
 */
export function BrandMark({ size = 120, variant = 'hero', className }: BrandMarkProps) {
  const chrome = variant === 'chrome';
  return (
    <span
      aria-hidden="true"
      className={mergeClassNames('relative inline-block shrink-0', className)}
      style={{ width: size, height: size }}
    >
      <span
        className={mergeClassNames(
          'absolute rounded-full bg-[radial-gradient(closest-side,rgba(20,184,166,0.3),rgba(20,184,166,0.12)_55%,transparent)] motion-safe:animate-brand-halo',
          chrome ? '-inset-[6%]' : '-inset-[18%]',
        )}
      />
      <img
        src={brandMarkImage(size, variant)}
        alt=""
        width={size}
        height={size}
        className={mergeClassNames(
          'relative z-10 object-contain shadow-[0_0_18px_rgba(20,184,166,0.45)] motion-safe:animate-brand-float',
          chrome ? 'rounded-[10px]' : 'rounded-[22%]',
        )}
      />
    </span>
  );
}
