// The note on a send that was given back to the composer because it was never stored: the
// alert says why, this says the text is safe in the box. It goes with the next send or a dismiss.
import { useLocale } from '@/locales/LocaleContext';
import { useChatState } from '../state/ChatStateContext';
import { useUnsentDraftNotice } from '../state/composerSlice';

export function UnsentDraftNote() {
  const { t } = useLocale();
  const shown = useUnsentDraftNotice();
  const put = useChatState((state) => state.putUnsentDraftNotice);
  if (!shown) return null;
  return (
    <div
      role="status"
      data-testid="composer-unsent"
      className="flex items-start gap-2 rounded-md border border-amber-400 bg-amber-50 p-2 text-xs dark:bg-amber-950"
    >
      <div className="flex-1 space-y-1">
        <p className="font-medium">{t('composer.unsentTitle')}</p>
        <p className="text-muted-foreground">{t('composer.unsentBody')}</p>
      </div>
      <button
        type="button"
        className="px-1 text-muted-foreground hover:text-foreground"
        aria-label={t('composer.unsentDismiss')}
        onClick={() => put(false)}
      >
        ×
      </button>
    </div>
  );
}
