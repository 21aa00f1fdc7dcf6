// The model picker: the chat models of the current mode (local servers or confidential
// engines), the chosen one, a refresh, and why there are none when the list is empty.
import { RefreshCw } from 'lucide-react';
import { useId } from 'react';
import { useLocale } from '@/locales/LocaleContext';
import { useChatActions } from './state/ChatStateContext';
import { useChatModelsView } from './state/modelsSlice';

export function ChatModelPicker() {
  const { t } = useLocale();
  const chat = useChatActions();
  const id = useId();
  const models = useChatModelsView();
  const empty = models.options.length === 0;
  const emptyText =
    models.error ??
    (models.mode === 'confidential' ? t('topbar.noConfidentialModels') : t('topbar.noModels'));

  return (
    <div className="flex min-w-0 items-center gap-1.5" data-testid="model-picker">
      <label htmlFor={id} className="sr-only">
        {t('topbar.modelLabel')}
      </label>
      {empty ? (
        <span
          className="truncate text-xs text-muted-foreground"
          data-testid="model-picker-empty"
          title={emptyText}
        >
          {emptyText}
        </span>
      ) : (
        <select
          id={id}
          data-testid="model-picker-select"
          className="max-w-[22rem] min-w-0 truncate rounded-md border border-input bg-transparent px-2 py-1 text-sm"
          value={models.chosenValue}
          title={models.options.find((o) => o.value === models.chosenValue)?.label}
          onChange={(event) => models.select(event.target.value)}
        >
          {models.options.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      )}
      <button
        type="button"
        data-testid="model-picker-refresh"
        aria-label={t('topbar.refreshModels')}
        title={t('topbar.refreshModels')}
        disabled={models.loading}
        className="rounded-md p-1 text-muted-foreground hover:bg-accent disabled:opacity-50"
        onClick={() => {
          if (models.mode === 'local') void chat.refreshLocalInferenceAvailability();
          else chat.refreshChatModels();
        }}
      >
        <RefreshCw className={models.loading ? 'size-4 animate-spin' : 'size-4'} aria-hidden />
      </button>
    </div>
  );
}
