import { useEffect, useRef, type ReactNode } from 'react';
import { useLocale } from '@/locales/LocaleContext';
import { Link } from '@/shell/routing';
import { BrandMark } from './BrandMark';

export interface AccountPageFrameProps {
  title: ReactNode;
  subtitle?: ReactNode;
  children?: ReactNode;
}

/** The full-screen frame of the sign-in, account, checkout and legal pages. */
export function AccountPageFrame({ title, subtitle, children }: AccountPageFrameProps) {
  const { t } = useLocale();
  const layer = useRef<HTMLDivElement>(null);

  // A focused field is brought into view, centred, once the keyboard has had a frame to open.
  useEffect(() => {
    const element = layer.current;
    if (!element) return undefined;
    const onFocusIn = (event: FocusEvent) => {
      const target = event.target;
      if (!(target instanceof HTMLElement) || !target.matches('input, textarea, select')) return;
      window.requestAnimationFrame(() =>
        target.scrollIntoView?.({ block: 'center', behavior: 'smooth' }),
      );
    };
    element.addEventListener('focusin', onFocusIn);
    return () => element.removeEventListener('focusin', onFocusIn);
  }, []);

  return (
    <div
      ref={layer}
      className="native-scroll-y fixed inset-0 z-0 overflow-y-auto overscroll-contain bg-background"
    >
      <div className="flex min-h-dvh flex-col items-center justify-start px-4 pb-[max(2rem,calc(var(--app-sab,0px)+24px))] pt-[max(2rem,calc(var(--app-sat,0px)+24px))] md:justify-center">
        <div className="flex w-full max-w-md flex-col gap-6">
          <Link to="/" className="flex flex-col items-center gap-2 self-center">
            <span className="rounded-2xl ring-1 ring-border/60">
              <BrandMark size={72} variant="hero" />
            </span>
            <span className="text-2xl font-semibold">{t('app.name')}</span>
          </Link>
          <div className="flex flex-col gap-1">
            <h2 className="text-xl font-semibold">{title}</h2>
            {subtitle ? <p className="text-muted-foreground">{subtitle}</p> : null}
          </div>
          <div className="rounded-lg border bg-card p-6 text-card-foreground">{children}</div>
        </div>
      </div>
    </div>
  );
}
