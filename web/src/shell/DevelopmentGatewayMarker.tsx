import { FlaskConical } from 'lucide-react';
import { developmentGatewayHost, hostSettings } from './hostSettings';

// Development builds only (a release build never shows it), so its text is a fixed
// developer-facing line rather than an entry of the product's catalogue.
const TITLE = 'Local development gateway';
const BODY = 'development engine, not hardware-attested';

/**
 * A small badge over every screen (sign-in included) while the page talks to the local
 * development gateway; it takes no room in the layout and lets clicks through.
 */
export function DevelopmentGatewayMarker() {
  const host = developmentGatewayHost(hostSettings());
  if (host === null) return null;
  return (
    <div
      data-testid="development-gateway-marker"
      role="status"
      lang="en"
      className="pointer-events-none fixed left-1/2 top-1 z-[1000] flex max-w-[90vw] -translate-x-1/2 items-center gap-1.5 rounded-full border border-amber-500/50 bg-amber-50/90 px-2.5 py-0.5 text-[11px] text-amber-900 shadow-sm dark:bg-amber-950/80 dark:text-amber-100"
    >
      <FlaskConical className="h-3 w-3 shrink-0" aria-hidden="true" />
      <span className="truncate">
        <strong>{TITLE}</strong> <span className="font-mono">{host}</span>
        {' — '}
        {BODY}
      </span>
    </div>
  );
}
