// The actions under a message: copy, continue, regenerate, save as skill and the more-actions
// menu under a reply (only Regenerate and the removals under an error or interrupted reply), the
// menu opening with what was verified for the reply; copy and copy-as-Markdown under a prompt.
import { Button } from '@/kit/Button';
import { copyTextToClipboard } from '@/kit/sharedFunctions';
import { useLocale } from '@/locales/LocaleContext';
import { useOpenChatBusy } from '../state/runSlice';
import { canContinueReply } from '../turn/replyRepair';
import { CopyButton } from './CopyButton';
import type { MessageActions } from './messageActions';
import { isRecoveryReply, plainTextOfMarkdown } from './messageView';
import { MoreActionsMenu } from './MoreActionsMenu';
import { ReplyTrustDetails } from './ReplyTrustDetails';
import type { AssistantMeta } from '../reply/assistantMeta';

export function ReplyActions({
  messageId,
  content,
  meta,
  answer,
  previousUserText,
  actions,
}: {
  messageId: string;
  content: string;
  meta: AssistantMeta;
  answer: string;
  previousUserText: string | null;
  actions: MessageActions;
}) {
  const { t } = useLocale();
  const busy = useOpenChatBusy();
  const recovery = isRecoveryReply(meta);
  const removals = [
    {
      label: t('chat.removeResponse'),
      testId: 'remove-reply',
      disabled: busy,
      onSelect: () => actions.askRemoval('response', messageId),
    },
    {
      label: t('chat.removeRound'),
      testId: 'remove-round',
      disabled: busy,
      onSelect: () => actions.askRemoval('round', messageId),
    },
  ];
  return (
    <div className="flex flex-wrap items-center gap-0.5" data-testid="reply-actions">
      {!recovery && (
        <CopyButton
          text={() => plainTextOfMarkdown(answer)}
          label={t('chat.copyResponse')}
          testId="copy-reply"
        />
      )}
      {!recovery && canContinueReply(content) && (
        <Button
          type="button"
          variant="ghost"
          size="sm"
          disabled={busy}
          data-testid="continue-reply"
          onClick={() => actions.continueReply(messageId)}
        >
          {t('chat.continue')}
        </Button>
      )}
      <Button
        type="button"
        variant="ghost"
        size="sm"
        disabled={busy}
        data-testid="regenerate-reply"
        onClick={() => actions.regenerate(messageId)}
      >
        {t('chat.regenerate')}
      </Button>
      {!recovery && actions.saveAsSkill && (
        <Button
          type="button"
          variant="ghost"
          size="sm"
          data-testid="save-as-skill"
          aria-label={t('chat.saveAsSkillAria')}
          disabled={busy || answer.trim() === ''}
          onClick={() => actions.saveAsSkill?.(previousUserText ?? '', answer)}
        >
          {t('chat.saveAsSkill')}
        </Button>
      )}
      <MoreActionsMenu
        info={<ReplyTrustDetails meta={meta} />}
        entries={
          recovery
            ? removals
            : [
                {
                  label: t('chat.copyMarkdown'),
                  onSelect: () => void copyTextToClipboard(answer),
                },
                ...removals,
              ]
        }
      />
    </div>
  );
}

export function UserMessageActions({ text, raw }: { text: string; raw: string }) {
  const { t } = useLocale();
  return (
    <div className="flex items-center gap-0.5" data-testid="prompt-actions">
      <CopyButton text={() => text} label={t('chat.copyPrompt')} />
      <MoreActionsMenu
        alignRight
        entries={[{ label: t('chat.copyMarkdown'), onSelect: () => void copyTextToClipboard(raw) }]}
      />
    </div>
  );
}
