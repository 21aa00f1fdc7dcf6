import { useEffect } from 'react';
import { isAbsoluteHttpUrl, openExternalUrl } from './externalLinks';

/** Routes plain clicks on absolute http(s) links anywhere in the document to openExternalUrl. */
export function ExternalLinkInterceptor() {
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
      void openExternalUrl(href);
    };
    document.addEventListener('click', onClick);
    return () => document.removeEventListener('click', onClick);
  }, []);
  return null;
}
