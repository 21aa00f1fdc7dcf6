// One provenance block of the About panel: a library's build values and its published pages.
import { ExternalLink } from 'lucide-react';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { openExternalUrl } from '@/shell/externalLinks';
import type { LibraryProvenanceInfo } from './libraryProvenanceInfo';
import { SettingsBlock, SettingsHint } from './settingsBlocks';

export function LibraryProvenance({
  info,
  testId,
}: {
  info: LibraryProvenanceInfo;
  testId: string;
}) {
  const { t } = useLocale();
  return (
    <SettingsBlock heading={t(info.titleKey)} testId={testId}>
      <SettingsHint>{t(info.hintKey)}</SettingsHint>
      {info.rows.length > 0 ? (
        <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
          {info.rows.map((row) => (
            <div key={row.labelKey} className="contents">
              <dt className="text-muted-foreground">{t(row.labelKey)}</dt>
              <dd className="break-all font-mono">{row.value}</dd>
            </div>
          ))}
        </dl>
      ) : null}
      {info.links.length > 0 ? (
        <div className="flex flex-wrap gap-2">
          {info.links.map((link) => (
            <Button
              key={link.labelKey}
              size="sm"
              variant="outline"
              onClick={() => void openExternalUrl(link.url)}
            >
              <ExternalLink aria-hidden="true" />
              {t(link.labelKey)}
            </Button>
          ))}
        </div>
      ) : null}
    </SettingsBlock>
  );
}
