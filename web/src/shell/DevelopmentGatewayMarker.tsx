import { FlaskConical } from 'lucide-react';
import { useLayoutEffect } from 'react';
import { useLocale } from '@/locales/LocaleContext';
import { developmentGatewayHost, hostSettings } from './hostSettings';

/** Set on the document while the marker shows; the page's styles give it a strip of its own. */
export const DEVELOPMENT_GATEWAY_ATTRIBUTE = 'data-development-gateway';

/**
 * A strip at the top of every screen (sign-in included) while the page talks to the local
 * development gateway (development builds only). It has a strip of its own: the page, its
 * fixed layers and sheets included, lays out below it, so it covers nothing.
 */
export function DevelopmentGatewayMarker() {
  const { t } = useLocale();
  const host = developmentGatewayHost(hostSettings());
  useLayoutEffect(() => {
    if (host === null) return;
    const root = document.documentElement;
    root.setAttribute(DEVELOPMENT_GATEWAY_ATTRIBUTE, '');
    return () => root.removeAttribute(DEVELOPMENT_GATEWAY_ATTRIBUTE);
  }, [host]);
  if (host === null) return null;
  return (
    <div
      data-testid="development-gateway-marker"
      role="status"
      className="development-gateway-marker z-[1000] flex items-center justify-center gap-1.5 border-b border-amber-500/50 bg-amber-50 px-2.5 text-[11px] text-amber-900 dark:bg-amber-950 dark:text-amber-100"
    >
      <FlaskConical className="h-3 w-3 shrink-0" aria-hidden="true" />
      <span className="truncate">
        <strong>{t('app.developmentGateway')}</strong> <span className="font-mono">{host}</span>
        {' — '}
        {t('app.developmentGatewayNote')}
      </span>
    </div>
  );
}
