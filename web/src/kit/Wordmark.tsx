import { mergeClassNames } from './mergeClassNames';

export interface WordmarkProps {
  size?: 'lg' | 'sm';
  className?: string;
}

/**
 * The product name in its two brand colours, with the tagline on the large size. The glow is a
 * text shadow, not a filter: a filter makes software GL compile shaders before the first paint.
 */
export function Wordmark({ size = 'lg', className }: WordmarkProps) {
  return (
    <div className={mergeClassNames('flex flex-col', className)}>
      <h1
        className={mergeClassNames(
          'font-bold leading-none tracking-tight',
          size === 'lg' ? 'text-[30px]' : 'text-[20px]',
        )}
      >
        <span className="text-brand-orange">Quo</span>
        <span className="text-brand-emerald [text-shadow:0_0_8px_rgba(20,184,166,0.35)]">rvel</span>
      </h1>
      {size === 'lg' && (
        <p className="mt-1 text-[11px] font-medium tracking-wider text-sidebar-foreground/55">
          Private AI Chat <span aria-hidden="true">☕🔒</span>
        </p>
      )}
    </div>
  );
}
