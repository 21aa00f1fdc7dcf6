// Above the text of a sent user message: chips of the links fetched for it (with how the fetch
// went) and previews of its attachments. Addresses open only through the host's external opener.
import { FileText, ImageIcon, Link2 } from 'lucide-react';
import { useLocale } from '@/locales/LocaleContext';
import { urlFetchErrorText } from '@/search/searchTexts';
import { HostLink } from '@/kit/HostLink';
import type { UserMetaUrlFetch } from '../turn/modelMessages';
import { userMessageExtras } from './userMessageExtras';

type Translate = ReturnType<typeof useLocale>['t'];
type TranslationKey = Parameters<Translate>[0];

function fetchStatusText(fetch: UserMetaUrlFetch, t: Translate): string {
  if (fetch.status === 'ok')
    return fetch.charCount !== undefined
      ? t('urlFetch.chip.okWithChars', { count: fetch.charCount })
      : t('urlFetch.chip.ok');
  if (fetch.status === 'failed') {
    const reason = urlFetchErrorText(fetch.error);
    return t('urlFetch.chip.failed', { reason: t(reason.key as TranslationKey, reason.params) });
  }
  return t('urlFetch.chip.fetching');
}

function LinkChip({ fetch }: { fetch: UserMetaUrlFetch }) {
  const { t } = useLocale();
  const label = fetch.displayUrl ?? fetch.url;
  return (
    <li
      data-testid="message-link-chip"
      data-status={fetch.status}
      className="flex max-w-full items-center gap-1 rounded-md border px-2 py-0.5 text-xs"
    >
      <Link2 className="h-3 w-3 shrink-0" aria-hidden="true" />
      <HostLink
        href={fetch.url}
        className="min-w-0 truncate underline-offset-2 [&[href]]:underline"
      >
        {label}
      </HostLink>
      <span className={fetch.status === 'failed' ? 'text-destructive' : 'text-muted-foreground'}>
        {fetchStatusText(fetch, t)}
      </span>
    </li>
  );
}

export function UserMessageMeta({ content }: { content: string }) {
  const { attachments, urlFetches } = userMessageExtras(content);
  if (attachments.length === 0 && urlFetches.length === 0) return null;
  return (
    <div className="flex flex-col items-end gap-1" data-testid="message-user-meta">
      {urlFetches.length > 0 && (
        <ul className="flex flex-wrap justify-end gap-1">
          {urlFetches.map((fetch, i) => (
            <LinkChip key={`${fetch.url}-${i}`} fetch={fetch} />
          ))}
        </ul>
      )}
      {attachments.length > 0 && (
        <ul className="flex flex-wrap justify-end gap-1">
          {attachments.map((attachment) => (
            <li
              key={attachment.fileId}
              data-testid="message-attachment"
              data-modality={attachment.modality ?? 'document'}
              className="flex items-center gap-1 rounded-md border bg-background px-2 py-1 text-xs"
            >
              {attachment.modality === 'image' ? (
                <ImageIcon className="h-4 w-4" aria-hidden="true" />
              ) : (
                <FileText className="h-4 w-4" aria-hidden="true" />
              )}
              <span>{attachment.fileName}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
