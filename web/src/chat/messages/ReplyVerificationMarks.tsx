// What a reply's metadata says about its verification, where the user reads the reply: a
// confidential reply that carried no signed transcript is marked as not verified by the
// engine; the text opened before a reply failed is shown only folded away, under the mark that
// the reply is incomplete and why: it did not verify, or its connection dropped first.
// A reply the user stopped says so.
import { SafeMarkdown } from '@/kit/markdown/SafeMarkdown';
import { useLocale } from '@/locales/LocaleContext';
import type { AssistantMeta } from '../reply/assistantMeta';
import { replyTranscriptOf } from '../reply/replyTrust';

export function ReplyVerificationMarks({ meta }: { meta: AssistantMeta }) {
  const { t } = useLocale();
  return (
    <>
      {meta.stoppedByUser && (
        <span
          data-testid="reply-stopped"
          className="self-start rounded border px-2 py-0.5 text-xs text-muted-foreground"
        >
          {t('chat.reply.stoppedByUser')}
        </span>
      )}
      {meta.notVerifiedByEngine && (
        <span
          data-testid="reply-not-verified"
          title={t('chat.reply.notVerifiedByEngineHint')}
          className="self-start rounded border border-amber-500/60 px-2 py-0.5 text-xs text-amber-700 dark:text-amber-300"
        >
          {t('chat.reply.notVerifiedByEngine')}
        </span>
      )}
      {meta.unverifiedText && (
        <details
          data-testid="reply-unverified-partial"
          className="rounded-md border border-destructive/50 px-2 py-1 text-sm"
        >
          <summary className="cursor-pointer text-destructive">
            {t(
              replyTranscriptOf(meta) === 'interrupted'
                ? 'chat.reply.interruptedPartial'
                : 'chat.reply.unverifiedPartial',
            )}
          </summary>
          <SafeMarkdown text={meta.unverifiedText} className="mt-1 text-muted-foreground" />
        </details>
      )}
    </>
  );
}
