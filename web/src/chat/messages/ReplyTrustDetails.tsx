// What was verified for a reply, at the top of its more-actions menu: the engine, the kind of
// evidence, when the engine was verified and how the reply's transcript checked out; a local
// model's reply, a failed one and one stored without a record each say what they are.
import { formatDateTime } from '@/kit/timeTexts';
import { useLocale } from '@/locales/LocaleContext';
import type { AssistantMeta } from '../reply/assistantMeta';
import { replyTranscriptOf, replyTrustLines } from '../reply/replyTrust';

export function ReplyTrustDetails({ meta }: { meta: AssistantMeta }) {
  const { t, locale } = useLocale();
  const record = meta.replyTrust;
  const lines = replyTrustLines(meta, (ms) => formatDateTime(ms, locale));
  return (
    <div
      role="group"
      aria-label={t('chat.replyTrust.title')}
      data-testid="reply-trust"
      data-route={record?.route ?? 'unknown'}
      data-evidence={record?.route === 'confidential' ? (record.evidence ?? 'unknown') : undefined}
      data-transcript={replyTranscriptOf(meta) ?? undefined}
      className="mb-1 max-w-[22rem] border-b px-2 pt-1 pb-2 text-xs"
    >
      <div className="mb-1 font-medium">{t('chat.replyTrust.title')}</div>
      <ul className="flex flex-col gap-0.5 text-muted-foreground">
        {lines.map((line) => (
          <li key={line.key} data-line={line.key}>
            {t(line.key, line.params)}
          </li>
        ))}
      </ul>
    </div>
  );
}
