import { AlertTriangle } from 'lucide-react';
import { useLocale } from '@/locales/LocaleContext';
import type { CapabilityIssue } from './capabilityProbe';

export function CapabilityBanner({
  variant,
  issues,
}: {
  variant: 'hard' | 'wasm';
  issues: CapabilityIssue[];
}) {
  const { t } = useLocale();
  const browserIssues = issues.filter((i) => i === 'webcrypto' || i === 'indexeddb');
  const wasm = variant === 'wasm';
  return (
    <div
      role="status"
      data-testid={`capability-banner-${variant}`}
      className="sticky top-0 z-100 border-b border-amber-400 bg-amber-50 text-amber-900 shadow-sm dark:bg-amber-950/90 dark:text-amber-100"
    >
      <div className="mx-auto flex max-w-6xl items-start gap-2 px-4 py-2 text-sm">
        <AlertTriangle className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
        <div>
          <p>
            <strong>
              {t(wasm ? 'hostedWeb.wasmWarmingBannerTitle' : 'hostedWeb.capabilityBannerTitle')}
            </strong>{' '}
            <span className="opacity-90">
              {t(wasm ? 'hostedWeb.wasmWarmingBannerBody' : 'hostedWeb.capabilityBannerBody')}
            </span>
          </p>
          {!wasm && browserIssues.length > 0 && (
            <p className="text-xs opacity-80">
              {t('hostedWeb.capabilityIssues', { issues: browserIssues.join(', ') })}
            </p>
          )}
        </div>
      </div>
    </div>
  );
}
