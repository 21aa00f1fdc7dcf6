import { Download, Globe } from 'lucide-react';
import { Button } from '@/kit/Button';
import { buildSettings } from '@/gateway/buildSettings';
import { useLocale } from '@/locales/LocaleContext';

export function WebDemoBanner() {
  const { t } = useLocale();
  return (
    <div
      data-testid="web-demo-banner"
      className="flex items-center gap-2 border-b bg-gradient-to-r from-brand/10 via-brand/5 to-transparent px-4 py-1.5 text-sm"
    >
      <Globe className="h-4 w-4 shrink-0 text-brand" aria-hidden="true" />
      <p className="min-w-0 flex-1 truncate">
        <strong>{t('banner.webDemoTitle')}</strong>
        <span className="hidden sm:inline"> {t('banner.webDemoBody')}</span>
      </p>
      <Button asChild variant="outline" size="sm">
        <a href={buildSettings().downloadUrl} target="_blank" rel="noopener noreferrer">
          <Download aria-hidden="true" />
          <span className="max-[380px]:sr-only">{t('banner.downloadDesktop')}</span>
        </a>
      </Button>
    </div>
  );
}
