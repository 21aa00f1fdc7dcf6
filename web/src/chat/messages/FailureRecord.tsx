// A failure text for the user that may be a record in another language than the page's (a
// request's technical record, a server's own words): a text in the page's language is shown as
// it is; another is shown as the recorded output it is, after the lead when one is given.
import { useLocale } from '@/locales/LocaleContext';
import { isWrittenIn } from '@/locales/writtenIn';

export function FailureRecord({ text, lead }: { text: string; lead?: string }) {
  const { locale } = useLocale();
  if (isWrittenIn(text, locale)) return <>{text}</>;
  return (
    <>
      {lead ? `${lead} ` : null}
      <samp data-testid="failure-record" className="font-mono text-xs">
        {text}
      </samp>
    </>
  );
}
