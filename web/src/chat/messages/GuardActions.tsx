// The ways on from a reply the content guard blocked: edit the blocked message, ask for a safer
// wording (once), or regenerate.
import { useState } from 'react';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { useOpenChatBusy } from '../state/runSlice';
import type { MessageActions } from './messageActions';
import type { GuardView } from './messageView';

export function GuardActions({
  messageId,
  guard,
  actions,
}: {
  messageId: string;
  guard: GuardView;
  actions: MessageActions;
}) {
  const { t } = useLocale();
  const busy = useOpenChatBusy();
  const [suggesting, setSuggesting] = useState(false);
  const [suggested, setSuggested] = useState(guard.suggestionUsed);
  const blocked = guard.blockedText;
  const suggest = actions.suggestSaferWording;
  return (
    <div
      role="group"
      aria-label={t('guard.recoveryAria')}
      className="flex flex-wrap items-center gap-1"
      data-testid="guard-actions"
    >
      {guard.actions.includes('edit') && (
        <Button
          type="button"
          variant="outline"
          size="sm"
          disabled={busy || !blocked}
          onClick={() => blocked && actions.prefillComposer(blocked)}
        >
          {t('guard.editPrompt')}
        </Button>
      )}
      {guard.actions.includes('suggest_rewrite') && suggest && (
        <Button
          type="button"
          variant="outline"
          size="sm"
          disabled={busy || !blocked || suggesting || suggested}
          onClick={() => {
            if (!blocked) return;
            setSuggesting(true);
            void suggest(blocked, guard.categories)
              .then((ok) => ok && setSuggested(true))
              .catch(() => undefined)
              .finally(() => setSuggesting(false));
          }}
        >
          {suggesting ? t('guard.suggesting') : t('guard.suggestRewrite')}
        </Button>
      )}
      {guard.actions.includes('regenerate') && (
        <Button
          type="button"
          variant="outline"
          size="sm"
          disabled={busy}
          onClick={() => actions.regenerate(messageId)}
        >
          {t('guard.regenerate')}
        </Button>
      )}
    </div>
  );
}
