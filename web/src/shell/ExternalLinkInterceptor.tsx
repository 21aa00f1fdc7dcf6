import { useEffect, useState } from 'react';
import { useLocale } from '@/locales/LocaleContext';
import { isAbsoluteHttpUrl, openExternalUrl } from './externalLinks';

/**
 * Routes plain clicks on absolute http(s) links anywhere in the document to openExternalUrl. A
 * link that no opener could open says so, with the opener's reason, until it is dismissed.
 */
export function ExternalLinkInterceptor() {
  const { t } = useLocale();
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    const onClick = (event: MouseEvent) => {
      if (event.defaultPrevented) return;
      if (event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey)
        return;
      const target = event.target;
      if (!(target instanceof Element)) return;
      const anchor = target.closest('a[href]');
      if (!anchor) return;
      const href = anchor.getAttribute('href') ?? '';
      if (!href || !isAbsoluteHttpUrl(href)) return;
      event.preventDefault();
      openExternalUrl(href).catch((error: unknown) =>
        setFailure(error instanceof Error ? error.message : String(error)),
      );
    };
    document.addEventListener('click', onClick);
    return () => document.removeEventListener('click', onClick);
  }, []);
  if (failure === null) return null;
  return (
    <div
      role="alert"
      data-testid="link-open-failed"
      className="fixed bottom-4 left-1/2 z-[900] flex max-w-md -translate-x-1/2 items-start gap-3 rounded-md border border-destructive/40 bg-popover px-3 py-2 text-sm text-popover-foreground shadow-lg"
    >
      <div className="min-w-0">
        <div className="font-medium">{t('alert.openLinkFailedTitle')}</div>
        <div className="break-words text-muted-foreground">{failure}</div>
      </div>
      <button
        type="button"
        className="shrink-0 underline"
        data-testid="link-open-failed-dismiss"
        onClick={() => setFailure(null)}
      >
        {t('common.close')}
      </button>
    </div>
  );
}
