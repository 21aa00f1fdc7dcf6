import { FlaskConical } from 'lucide-react';
import { buildSettings, developmentGatewayHost } from './buildSettings';

// Development builds only (a release build never shows it), so its text is a fixed
// developer-facing line rather than an entry of the product's catalogue.
const TITLE = 'Local development gateway';
const BODY = 'development engine, not hardware-attested';

/** A thin bar over the frame while the page talks to the local development gateway. */
export function DevelopmentGatewayMarker() {
  const host = developmentGatewayHost(buildSettings());
  if (host === null) return null;
  return (
    <div
      data-testid="development-gateway-marker"
      role="status"
      lang="en"
      className="flex items-center gap-2 border-b border-amber-500/40 bg-amber-500/10 px-4 py-1 text-xs"
    >
      <FlaskConical className="h-3.5 w-3.5 shrink-0 text-amber-600" aria-hidden="true" />
      <p className="min-w-0 flex-1 truncate">
        <strong>{TITLE}</strong> <span className="font-mono">{host}</span>
        {' — '}
        {BODY}
      </p>
    </div>
  );
}
