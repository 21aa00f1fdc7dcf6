// A reply's answer as Markdown with its citation markers turned into links that open the cited
// sources.
import { useMemo } from 'react';
import { CitationSources, type CitationSource } from '@/kit/markdown/citationSources';
import { SafeMarkdown } from '@/kit/markdown/SafeMarkdown';
import { useLocale } from '@/locales/LocaleContext';
import { linkCitationMarkers } from './replyCitations';

export function ReplyMarkdown({
  answer,
  sources,
  streaming,
}: {
  answer: string;
  sources: readonly CitationSource[];
  streaming: boolean;
}) {
  const { t } = useLocale();
  const label = t('chat.sourcesAria');
  const value = useMemo(() => (sources.length > 0 ? { sources, label } : null), [sources, label]);
  const text = useMemo(() => linkCitationMarkers(answer, sources), [answer, sources]);
  return (
    <CitationSources value={value}>
      <SafeMarkdown text={text} streaming={streaming} />
    </CitationSources>
  );
}
