// The notice above the composer when the search before a send could not run (the message went
// without web sources).
import { ComposerNotice } from '@/chat/composer/ComposerNotices';
import { useLocale } from '@/locales/LocaleContext';
import { searchFailureNotice, useSearchFailure } from './lastSearchFailure';

export function SearchFailureNotice() {
  const { t } = useLocale();
  const failure = useSearchFailure();
  if (!failure) return null;
  return (
    <ComposerNotice
      testId="search-failure"
      tone="amber"
      title={failure.title}
      body={failure.body}
      dismissLabel={t('search.dismissFailureAlert')}
      onDismiss={() => searchFailureNotice.show(null)}
    />
  );
}
