// The task-model picker beside the chat model: which model writes titles, files chats into
// folders, rewords blocked messages and answers help questions in the current mode. The
// first option leaves the choice to the app (the gateway's task model, or the chat model
// on a local server that does not offer it).
import { useId } from 'react';
import { useLocale } from '@/locales/LocaleContext';
import { useChatModelsView } from './state/modelsSlice';

export function ChatTaskModelPicker() {
  const { t } = useLocale();
  const models = useChatModelsView();
  const id = useId();
  if (models.taskOptions.length === 0) return null;
  const chosen = models.taskOptions.find((o) => o.value === models.taskChosenValue);
  const automatic = t('topbar.taskModelAuto', { model: models.taskModel ?? '—' });

  return (
    <div className="flex min-w-0 max-w-full items-center gap-1.5" data-testid="task-model-picker">
      <label
        htmlFor={id}
        className="text-xs whitespace-nowrap text-muted-foreground max-md:sr-only"
      >
        {t('topbar.taskModelLabel')}
      </label>
      <select
        id={id}
        data-testid="task-model-picker-select"
        className="min-w-0 max-w-full rounded-md border border-input bg-transparent px-2 py-1 text-sm"
        value={models.taskChosenValue}
        title={chosen?.label ?? automatic}
        onChange={(event) => models.selectTask(event.target.value)}
      >
        <option value="">{automatic}</option>
        {models.taskOptions.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </div>
  );
}
